#pragma once

#include "providers/provider_container.h"

class LibraryService;

// The shop's product photos: productImagesProvider in providers/core_providers.h.
// The product library client, at the build's service address.
extern const Provider<LibraryService> libraryServiceProvider;
