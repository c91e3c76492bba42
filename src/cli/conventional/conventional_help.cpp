// The help of the conventional command line.
#include <cstdio>
#include <string>

#include "blocks/block_options.h"
#include "blocks/levels.h"
#include "cli/conventional/conventional_options.h"

namespace vorl {

void PrintConventionalHelp(const std::string& program) {
  std::printf(
      "Usage: %s [OPTION]... [FILE]...\n"
      "Compress each FILE into FILE.vorled, or restore it with -d, keeping FILE.\n"
      "With no FILE, or when FILE is -, read standard input and write standard output.\n"
      "The first argument must be an option: plain names run vorl's own command line.\n"
      "\n"
      "  -z, --compress         compress (the default)\n"
      "  -d, --decompress       decompress (unvorl is vorl -d, vorlcat is vorl -dc)\n"
      "  -t, --test             decompress and check, writing nothing\n"
      "  -l, --list             one line per packed file (-lv: its streams and blocks)\n"
      "      --robot            list as tab-separated lines for scripts\n"
      "  -c, --stdout           write to standard output\n"
      "  -o FILE                write the output of the one input to FILE\n"
      "  -k, --keep             keep the input files (the default)\n"
      "      --rm               remove each input file once its output is complete\n"
      "  -f, --force            replace existing files, write compressed data to a\n"
      "                         terminal, follow symbolic links\n"
      "  -r, --recursive        compress or restore the files in directories\n"
      "  -q, --quiet            no warnings and no progress line\n"
      "  -v, --verbose          the threads and the memory budget, then the ratio\n"
      "                         and the speed of each file\n"
      "  -1 ... -9              fast ... strong (default -%d)\n"
      "      --fast, --best     -1, -9\n"
      "  -T, --threads=N        threads; 0 (the default) for one per CPU that the\n"
      "                         process may use (affinity, cgroup CPU quota)\n"
      "  -M, --memory=SIZE      memory for the blocks in flight (default: a quarter\n"
      "                         of the physical memory or of the cgroup's limit)\n"
      "      --block-size=SIZE  bytes per block (default: the level's)\n"
      "      --single-stream    one stream without blocks or checksums, as vorl's\n"
      "                         /-options write it (below 2 GiB)\n"
      "      --window=SIZE      how far back long repeats are found (default %uMiB)\n"
      "      --no-repeats       no long-repeat stage\n"
      "      --filter=NAME      branch filter of executables' blocks: auto (the\n"
      "                         default, by their content), none, x86 or arm64\n"
      "      --order=N          highest order of the context model, 0 to 65536\n"
      "      --max-path-order=N highest order along compressed paths, up to 65536\n"
      "      --sparse=N         fixedly distant contexts up to span N (2 to 32, 0: none)\n"
      "      --no-path-compression\n"
      "      --model-memory=SIZE  each model's memory limit, up to 2047MiB, at least\n"
      "                         the fixed arrays and a block (default: from the\n"
      "                         block size)\n"
      "      --order-limit=ORDER,PATHORDER  decoding: the highest orders taken\n"
      "                         (default 64,1024)\n"
      "      --range=OFFSET[:LENGTH]  with -d and -c or -o: restore only these bytes,\n"
      "                         decoding only the blocks that hold them\n"
      "  -h, --help             print this help\n"
      "  -V, --version          print the version\n"
      "\n"
      "SIZE is a number of bytes, or of KiB, MiB or GiB with K, M or G after it.\n"
      "VORL_OPT holds default options, which those given here override.\n"
      "Exit status: 0 success, 1 error, 2 warning (such as a file skipped).\n"
      "\n"
      "vorl's own command line (vorl [/options] infile [outfile], vorl /decode ...)\n"
      "is described by running vorl with no arguments.\n",
      program.c_str(), DefaultLevel, DefaultWindowKiB >> 10);
}

}  // namespace vorl
