// The files of a command-line session: reading the input into the data buffer,
// creating the output, the names used when none is given, and the refusal to
// write over the input.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "run/coding_run.h"

namespace vorl {

// The name "-" stands for standard input as an input name and for standard
// output as an output name; a file named so is reached as "./-".
bool NamesStandardStream(const char* name);

// The descriptor a name stands for: 0, 1 and 2 for /dev/stdin, /dev/stdout and
// /dev/stderr, N for /dev/fd/N and /proc/self/fd/N; -1 for any other name.
int DescriptorNamed(const char* name);

// A name given for a stream this process holds, which the conventional
// command line follows without -f: a descriptor's name (a shell's process
// substitution gives /dev/fd/N), or a symbolic link to an anonymous pipe.
bool NamesHeldStream(const char* name);

// The permission bits (mode & 0777) of an open regular file; NoPermissions for
// anything else (a pipe, a terminal, a device).
constexpr int NoPermissions = -1;
int PermissionsOf(FILE* f);

// Reads the whole input into the run's data buffer, once the run's allocator
// and model are set up. A regular file is measured by seeking and read with
// one call; a pipe, a FIFO, a device or a file without storage of its own
// (whose size the system makes up, as under /proc) is read to its end first,
// so that the same bytes give the same data buffer and the same packed file
// either way. An input too large for one stream is refused: a regular file by
// its size, before anything is read; any other input as soon as it has given
// that many bytes. *permissions receives the input's permission bits.
enum class InputRead {
  Read,
  NotOpened,  // the file cannot be opened (or is a directory)
  TooLarge,   // no memory limit leaves room for its length beside the model's set-up
  Failed,     // cannot be read, or its memory refused: the run's Result says
};
InputRead ReadInputFile(const char* name, CodingRun& r, uint8_t* buffer, size_t size, int* permissions);
// The same from a stream open for reading, from where it stands.
InputRead ReadInputStream(FILE* f, CodingRun& r, uint8_t* buffer, size_t size);

// The refusal of an input that is too large for one stream.
constexpr const char* TooLargeMessage = "\nInput file is too large for one stream; the block format takes any size.";

// Creates an output file with the given permission bits: made 0600, then set
// to them before anything is written, so that a private input never has a
// readable copy, not even for a moment; an existing file that is replaced gets
// them too. NoPermissions leaves the system's default. "-" is standard output.
// `readable` opens it for reading back as well.
FILE* CreateOutput(const char* name, int permissions, bool readable = false);

// Opens a file for reading; "-" gives standard input.
FILE* OpenInput(const char* name);

// Closes an output stream; false if anything failed to be written.
bool CloseOutput(FILE* f);

// The size of an open regular file; 0 for anything else.
uint64_t RegularSize(FILE* f);

// The bytes left to read in an open regular file with storage of its own,
// from where its stream stands: what a stream header may state as the
// input's length. UINT64_MAX for anything else (a pipe, a device, a file
// whose size the system makes up, as under /proc and /sys).
uint64_t MeasuredLength(FILE* f);

// Reads n bytes at `offset` of the open file `file` (a FILE*), whatever its
// stream's position; false when they are not all there.
bool ReadAtFile(void* file, uint64_t offset, void* dst, size_t n);

// Output names when none is given; standard input gives standard output.
std::string PackedNameFor(const std::string& inputName);
std::string OriginalNameFor(const std::string& packedName);

// The output would replace the input: the same name, or the same regular file
// (device and inode), "-" standing for standard input as the input and for
// standard output as the output.
bool IsSameFile(const char* inputName, const char* outputName);

}  // namespace vorl
