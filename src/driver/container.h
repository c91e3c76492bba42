// The packed file: a 17-byte header (little-endian, no signature or checksum),
// the first byte of the data stored raw, then the range-coded stream.
//
//   offset 0  4 bytes  OriginalLength
//          4  1 byte   NoPathCompression (0 or 1; any non-zero byte reads as on)
//          5  2 bytes  MemLimitMb
//          7  4 bytes  MaxOrder1
//         11  4 bytes  MaxOrder2
//         15  2 bytes  sMaxOrder1
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "alloc/block_allocator.h"
#include "driver/data_buffer.h"
#include "driver/run_settings.h"

constexpr uint32_t ContainerHeaderSize = 17;

struct ContainerHeader {
  uint32_t OriginalLength = 0;
  uint8_t NoPathCompression = 0;
  uint16_t MemLimitMb = 0;
  uint32_t MaxOrder1 = 0;
  uint32_t MaxOrder2 = 0;
  uint16_t sMaxOrder1 = 0;
};

void SerializeHeader(const ContainerHeader& h, uint8_t out[ContainerHeaderSize]);
ContainerHeader ParseHeader(const uint8_t in[ContainerHeaderSize]);

// The name "-" stands for standard input as an input name and for standard
// output as an output name; a file named so is reached as "./-".
bool NamesStandardStream(const char* name);

// Reads the whole input into a new DataBuffer of exactly its length. Returns
// that length, or -1 when the file cannot be opened; an input too large for a
// 32-bit length or a read error ends the run. A regular file is measured by
// seeking; a pipe, a FIFO, a device or a file without storage of its own (whose
// size the system makes up, as under /proc) is read to its end first, so that
// the same bytes give the same DataBuffer and the same packed file either way.
// *permissions receives the input's permission bits (PermissionsOf).
int64_t ReadInputFile(const char* name, BlockAllocator& a, DataBuffer& data, int* permissions);

// The permission bits (mode & 0777) of an open regular file; NoPermissions for
// anything else (a pipe, a terminal, a device).
constexpr int NoPermissions = -1;
int PermissionsOf(FILE* f);

// Creates an output file with the given permission bits: made 0600, then set
// to them before anything is written, so that a private input never has a
// readable copy, not even for a moment; an existing file that is replaced gets
// them too. NoPermissions leaves the system's default. "-" is standard output.
FILE* CreateOutput(const char* name, int permissions);

// Creates the packed file and writes the header; true on failure.
bool NewPackedFile(const char* name, FILE** outputFile, const ContainerHeader& h, int permissions);

// Creates the file to restore and the DataBuffer for it; true on failure.
bool NewOriginalFile(const char* name, FILE** outputFile, uint32_t originalLength, BlockAllocator& a,
                     DataBuffer& data, int permissions);

// Output names when none is given; standard input gives standard output.
std::string PackedNameFor(const std::string& inputName);
std::string OriginalNameFor(const std::string& packedName);

// The output would replace the input: the same name, or the same regular file
// (device and inode), "-" standing for standard input as the input and for
// standard output as the output.
bool IsSameFile(const char* inputName, const char* outputName);

// Opens a file for reading with a generous stdio buffer; "-" gives standard input.
FILE* OpenInput(const char* name);

// Closes an output stream; false if anything failed to be written.
bool CloseOutput(FILE* f);
