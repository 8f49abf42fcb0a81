#pragma once

// When ZARVEL_CASE_TIMES names a file, every test case appends one line to it:
// "<CPU ms of the whole process, all threads>\t<wall ms>\t<shard>\t<Suite.Case>". tools/slowest-cases
// reads it. Nothing is written otherwise.
void recordCaseTimes();
