# Build speed: ccache-friendly flags and unity translation units.

if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  # Debug info names the working directory relative to the source root, so an object built
  # in one clone is the same as in any other and ccache may hand it to both.
  add_compile_options(-fdebug-prefix-map=${CMAKE_SOURCE_DIR}=.)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Lets ccache's preprocessor mode hash the precompiled header instead of its text.
    add_compile_options(-fpch-preprocess)
  elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # No header times in Clang's precompiled header: a clone checked out at another time may use
    # the one ccache stored for another.
    add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
  endif()
endif()

# Debug info of the Debug build goes to a .dwo file beside each object (split DWARF). The linker
# then copies only line tables and small skeletons into each of the many test programs rather
# than the whole debug info of every library they link, which keeps links quick and build/debug
# small. gdb finds the .dwo files where the objects were built (see README).
option(ZARVEL_SPLIT_DWARF "Debug info in .dwo files beside the objects (Debug builds)" ON)
if(ZARVEL_SPLIT_DWARF AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options($<$<CONFIG:Debug>:-gsplit-dwarf>)
  set(ZARVEL_SPLIT_DWARF_USED ON)
endif()

# The precompiled header of the app's code: the headers nearly every file includes. The
# libraries, the app and the benchmarks share one, built once (REUSE_FROM); their extra Qt
# modules and definitions do not touch these headers. GCC reads a precompiled header whole
# into memory for every unit, so a header that few units include costs more than it saves.
set(ZARVEL_PCH_HEADERS
  <QString> <QStringList> <QList> <QHash> <QMap> <QSet> <QVariant> <QDateTime> <QFuture>
  <QObject> <nlohmann/json.hpp>
  <algorithm> <functional> <memory> <optional> <string> <vector>)
# What the tests' precompiled header adds (tests/CMakeLists.txt): GoogleTest, which every
# test file includes, and the Qt headers that test files and the widget headers they test
# include most. One header for every test program, so it is built once.
set(ZARVEL_TEST_PCH_HEADERS
  <gtest/gtest.h> <QTest> <QSignalSpy> <QApplication> <QWidget> <QPainter> <QImage>
  <QTemporaryDir> <QDir> <QFile> <QRegularExpression>)

# Thin static libraries: the archive names its objects instead of holding a second copy of them.
set(CMAKE_CXX_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_CXX_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")

# lld links the test programs several times faster than the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" ZARVEL_HAVE_LLD)
if(ZARVEL_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
  if(ZARVEL_SPLIT_DWARF_USED)
    # GCC's split objects carry name tables for a debugger index; lld turns them into one
    # .gdb_index (quick gdb start-up) instead of copying them into every program.
    add_link_options($<$<CONFIG:Debug>:LINKER:--gdb-index>)
  endif()
endif()

# Compile times of the source files (cmake/unit-times.txt, written by tools/unit-times from a
# Debug build's Ninja log): zarvel_unity() sizes its units by them.
set(ZARVEL_UNITY_SECONDS 30 CACHE STRING
    "Measured compile seconds that one unity translation unit may add up to")
# Each line: milliseconds, a tab, the file's path from the source root.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/unit-times.txt unit_times REGEX "^[0-9]+\t")
foreach(line IN LISTS unit_times)
  string(REGEX MATCH "^([0-9]+)\t(.*)$" _ "${line}")
  string(MAKE_C_IDENTIFIER "${CMAKE_MATCH_2}" key)
  set(ZARVEL_UNIT_MS_${key} ${CMAKE_MATCH_1})
endforeach()
unset(unit_times)

# zarvel_unity(<target>)
# Merges the target's .cpp files of one folder into translation units of about
# ZARVEL_UNITY_SECONDS of measured compile time each (cmake/unit-times.txt), the fewest units
# that stay under it, of near-equal time: a folder of quick files becomes one unit, a folder of
# heavy ones several. A file without a measured time is costed by its size at its folder's
# seconds per byte (the tree's where the folder has none). Grouping by folder keeps the units
# stable: a new file reshuffles only the units of its own folder, so the rest still hit ccache
# and an edit recompiles a handful of files.
# The units include the sources by paths relative to themselves, which keeps them identical
# in every clone (CMake's own unity files name the sources by absolute path before 4.0).
# A .cpp file with the source property ZARVEL_NO_UNITY set is compiled on its own.
function(zarvel_unity target)
  if(NOT ZARVEL_UNITY_BUILD)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(unity_dir "${binary_dir}/unity/${target}")
  set(budget ${ZARVEL_UNITY_SECONDS})

  set(keys)
  foreach(src IN LISTS sources)
    if(NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    get_source_file_property(alone ${src} ZARVEL_NO_UNITY)
    if(alone)
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY "${source_dir}" NORMALIZE OUTPUT_VARIABLE file)
    cmake_path(GET file PARENT_PATH folder)
    cmake_path(RELATIVE_PATH folder BASE_DIRECTORY "${source_dir}" OUTPUT_VARIABLE rel_folder)
    if(rel_folder STREQUAL "" OR rel_folder STREQUAL ".")
      set(rel_folder ${target})  # files beside the target's CMakeLists.txt
    endif()
    string(MAKE_C_IDENTIFIER "${rel_folder}" key)
    list(APPEND keys ${key})
    list(APPEND files_${key} "${file}")
  endforeach()
  list(REMOVE_DUPLICATES keys)

  if(keys AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC warns about a class with an anonymous-namespace base (a test fixture and its
    # TEST_F) once the .cpp is no longer the main file; within one unit it is harmless.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()

  foreach(key IN LISTS keys)
    set(files ${files_${key}})
    list(LENGTH files count)
    if(count LESS 2)
      continue()
    endif()
    list(SORT files)
    # Each file's measured time and size.
    set(known_ms 0)
    set(known_bytes 0)
    foreach(file IN LISTS files)
      file(SIZE "${file}" bytes)
      set(bytes_${file} ${bytes})
      cmake_path(RELATIVE_PATH file BASE_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE rel)
      string(MAKE_C_IDENTIFIER "${rel}" id)
      set(ms_${file})
      if(DEFINED ZARVEL_UNIT_MS_${id})
        set(ms_${file} ${ZARVEL_UNIT_MS_${id}})
        math(EXPR known_ms "${known_ms} + ${ZARVEL_UNIT_MS_${id}}")
        math(EXPR known_bytes "${known_bytes} + ${bytes}")
      endif()
    endforeach()
    set(total 0)
    foreach(file IN LISTS files)
      if("${ms_${file}}" STREQUAL "" AND known_bytes GREATER 0)
        math(EXPR ms_${file} "${bytes_${file}} * ${known_ms} / ${known_bytes}")
      elseif("${ms_${file}}" STREQUAL "")
        math(EXPR ms_${file} "${budget} * 1000 / 8")
      endif()
      math(EXPR total "${total} + ${ms_${file}}")
    endforeach()
    # The fewest units under the budget, then each file to the unit its midpoint falls in.
    math(EXPR units "(${total} + ${budget} * 1000 - 1) / (${budget} * 1000)")
    if(units LESS 1)
      set(units 1)
    endif()
    if(units GREATER count)
      set(units ${count})
    endif()
    set(done 0)
    set(unit 0)
    set(content "")
    set(members)
    foreach(file IN LISTS files)
      math(EXPR mid "(${done} + ${ms_${file}} / 2) * ${units} / (${total} + 1)")
      if(members AND mid GREATER unit)
        zarvel_unity_write_unit()
        math(EXPR unit "${unit} + 1")
      endif()
      cmake_path(RELATIVE_PATH file BASE_DIRECTORY "${unity_dir}" OUTPUT_VARIABLE rel)
      string(APPEND content "#include \"${rel}\"\n")
      list(APPEND members "${file}")
      math(EXPR done "${done} + ${ms_${file}}")
    endforeach()
    zarvel_unity_write_unit()
  endforeach()
endfunction()

# Writes the unit that zarvel_unity() collected (a macro: it works in the caller's scope).
macro(zarvel_unity_write_unit)
  list(LENGTH members in_unit)
  if(in_unit GREATER 1)  # a file alone compiles as itself
    set(unity_file "${unity_dir}/${key}_${unit}.cpp")
    file(CONFIGURE OUTPUT "${unity_file}"
         CONTENT "// Generated by zarvel_unity(): do not edit.\n${content}" @ONLY)
    set_source_files_properties(${members} PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${target} PRIVATE "${unity_file}")
  endif()
  set(content "")
  set(members)
endmacro()

# zarvel_moc(<target>)
# moc for the target's headers that declare Q_OBJECT, Q_GADGET or Q_NAMESPACE (those listed
# and those beside a listed .cpp), one build step per header, in place of AUTOMOC's one step
# that runs them all before any file of the target compiles. moc reads the tree's own include
# folders alone: our headers need no Qt or standard header to be read (its output is the
# same), and following those took seconds a header. The steps belong to a target of their own
# (<target>_moc) that waits for nothing, so they run as soon as the build starts; the
# generated files of one source folder compile together (mocs_<folder>.cpp), in parallel
# steps. moc's dependency file runs a header's step again when a header it includes changes.
function(zarvel_moc target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(moc_dir "${binary_dir}/moc/${target}")
  set(headers)
  foreach(src IN LISTS sources)
    if(src MATCHES "^\\$<" OR NOT src MATCHES "\\.(h|cpp)$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY "${source_dir}" NORMALIZE OUTPUT_VARIABLE file)
    string(REGEX REPLACE "\\.cpp$" ".h" header "${file}")
    if(EXISTS "${header}")
      list(APPEND headers "${header}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES headers)
  list(SORT headers)
  # The include folders inside the source or build tree.
  string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" src_re "${CMAKE_SOURCE_DIR}")
  string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" bin_re "${CMAKE_BINARY_DIR}")
  set(includes "$<FILTER:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>,INCLUDE,^(${src_re}|${bin_re})(/|$)>")
  set(defines "$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>")
  set(keys)
  set(outs)
  foreach(header IN LISTS headers)
    file(STRINGS "${header}" found REGEX "^[ \t]*(Q_OBJECT|Q_GADGET|Q_NAMESPACE)" LIMIT_COUNT 1)
    if(NOT found)
      continue()
    endif()
    cmake_path(GET header PARENT_PATH folder)
    cmake_path(RELATIVE_PATH folder BASE_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE rel_folder)
    string(MAKE_C_IDENTIFIER "${rel_folder}" key)
    cmake_path(GET header STEM stem)
    set(out "${moc_dir}/${key}/moc_${stem}.cpp")
    cmake_path(RELATIVE_PATH header BASE_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE rel_header)
    add_custom_command(
      OUTPUT "${out}"
      COMMAND Qt6::moc "$<$<BOOL:${defines}>:-D$<JOIN:${defines},;-D>>"
              "$<$<BOOL:${includes}>:-I$<JOIN:${includes},;-I>>"
              --output-dep-file --dep-file-path "${out}.d" "${header}" -o "${out}"
      DEPENDS "${header}" Qt6::moc
      DEPFILE "${out}.d"
      COMMENT "moc ${rel_header}"
      COMMAND_EXPAND_LISTS VERBATIM)
    list(APPEND keys ${key})
    list(APPEND outs "${out}")
    cmake_path(RELATIVE_PATH out BASE_DIRECTORY "${moc_dir}" OUTPUT_VARIABLE rel_out)
    string(APPEND content_${key} "#include \"${rel_out}\"\n")
  endforeach()
  if(NOT outs)
    return()
  endif()
  add_custom_target(${target}_moc DEPENDS ${outs})
  add_dependencies(${target} ${target}_moc)
  list(REMOVE_DUPLICATES keys)
  foreach(key IN LISTS keys)
    set(unit "${moc_dir}/mocs_${key}.cpp")
    file(CONFIGURE OUTPUT "${unit}" CONTENT "// Generated by zarvel_moc(): do not edit.\n${content_${key}}" @ONLY)
    target_sources(${target} PRIVATE "${unit}")
  endforeach()
endfunction()
