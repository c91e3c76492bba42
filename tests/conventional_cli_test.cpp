// The conventional command line of the built tool (vorl with a dash option,
// unvorl, vorlcat): its options and bundles, what it refuses, the files it
// leaves, and its exit statuses. Each case is a shell command run in a fresh
// directory, with the tool and its links first on the PATH; its exit status
// and standard error are compared, then a shell check must pass. The "/"
// interface's cases stand in cli_test.cpp, unchanged beside these.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "blocks/block_options.h"
#include "test_support.h"

using namespace vorl;

namespace {

using namespace vorltest;

std::string Quote(const std::string& s) { return "'" + s + "'"; }

std::string BinaryDir() { return std::filesystem::path(VORL_BINARY).parent_path().string(); }

// Text of numbered lines, neither trivial nor slow to code.
std::string Text(size_t size, uint32_t seed) {
  static const char* words[] = {"abra", "cad", "the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog"};
  std::string text;
  for (uint32_t line = seed; text.size() < size; line++) {
    text += std::to_string(line * 7919 % 1000) + ":";
    for (uint32_t w = 0; w < 1 + line % 6; w++) text += std::string(" ") + words[(line * 31 + w * 7) % 10];
    text += "\n";
  }
  text.resize(size);
  return text;
}

// Bytes no model predicts, twice over: in blocks of one half each, only the
// long-repeat stage packs the second.
std::string RepeatedNoise(size_t half) {
  std::string noise;
  uint32_t x = 2463534242u;
  while (noise.size() < half) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    noise.push_back(static_cast<char>(x >> 24));
  }
  return noise + noise;
}

const size_t kSizeA = 20000;

// The files every case starts with, made once per test process in a template
// directory: a and b (texts), r (noise repeated), p.vorled and s.vorled (a in
// the block format and in one stream), x.vorled (p.vorled with a byte
// flipped), lnk -> a, and the directory d with d/x and d/sub/z. $REF holds
// copies of a, b, r and p.vorled to compare with, and a.3 and r.3, three of
// a and r one after another.
struct Template {
  ScratchDir Root;
  std::string Work = Root.Path + "/template", Ref = Root.Path + "/ref";

  Template() {
    std::filesystem::create_directories(Work + "/d/sub");
    std::filesystem::create_directories(Ref);
    const std::string a = Text(kSizeA, 0), b = Text(9000, 77), r = RepeatedNoise(64 << 10);
    for (const std::string& dir : {Work, Ref}) {
      WriteFile(dir + "/a", a);
      WriteFile(dir + "/b", b);
      WriteFile(dir + "/r", r);
    }
    WriteFile(Ref + "/a.3", a + a + a);
    WriteFile(Ref + "/r.3", r + r + r);
    WriteFile(Work + "/d/x", a);
    WriteFile(Work + "/d/sub/z", b);
    std::string vorl = Quote(VORL_BINARY);
    std::string make = "cd " + Quote(Work) + " && " + vorl + " -c a > p.vorled && " + vorl +
                       " -c --single-stream a > s.vorled && cp p.vorled x.vorled && cp p.vorled " + Quote(Ref) +
                       " && printf '\\377' | dd of=x.vorled bs=1 seek=300 conv=notrunc 2>/dev/null && ln -s a lnk";
    if (std::system(make.c_str()) != 0) ADD_FAILURE() << "the template directory could not be made";
  }
};

const Template& Files() {
  static const Template t;
  return t;
}

struct Outcome {
  int Status = -1;
  std::string Err;
};

// Runs `command` with sh in `work`, its standard input from /dev/null and its
// standard output into a file beside `work`, unless it redirects them itself.
Outcome Shell(const std::string& root, const std::string& work, const std::string& command) {
  const std::string err = root + "/stderr";
  std::string line = "cd " + Quote(work) + " && PATH=" + Quote(BinaryDir()) + ":$PATH REF=" + Quote(Files().Ref) +
                     " && export PATH REF && { " + command + "\n} </dev/null >" + Quote(root + "/stdout") + " 2>" +
                     Quote(err);
  int status = std::system(line.c_str());
  Outcome o;
  o.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.Err = ReadFile(err);
  return o;
}

struct Case {
  const char* Name;
  std::string Command;  // run in the case directory
  int Status;
  std::string Err;             // standard error, exactly; a final "..." matches anything after what comes before
  std::string Check = "true";  // must succeed afterwards; "no partial output": ls -A lists nothing new
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.Name; }

const std::string kTry = "Try 'vorl --help' for more information.\n";
const std::string kExists = "already exists; not replaced (-f replaces it)\n";

// True when the directory holds nothing but the template's files, those named
// and none hidden: no output, no temporary file.
const std::string kNothingNew = "test \"$(ls -A | sort | tr '\\n' ' ')\" = 'a b d lnk p.vorled r s.vorled x.vorled '";

const std::vector<Case> kCases = {
    // Compression: the block format, into NAME.vorled, the input kept.
    {"CompressKeepsInput", "vorl -k a b", 0, "",
     "cmp a $REF/a && cmp b $REF/b && vorl -lv a.vorled | grep -qx '  Format: block format, version 2, XXH3-64 "
     "checksums' && unvorl -c a.vorled | cmp - a"},
    {"KeepIsTheDefault", "vorl -z a && vorl -c a > c.vorled", 0, "", "cmp a $REF/a && cmp a.vorled c.vorled"},
    {"CompressLongForm", "unvorl --compress a", 0, "", "cmp a.vorled $REF/p.vorled"},
    {"CompressShortFormAfterDecompress", "vorl -dz a", 0, "", "cmp a.vorled $REF/p.vorled"},
    {"DefaultLevelIsSix", "vorl -6 -c a > six.vorled", 0, "", "cmp six.vorled $REF/p.vorled"},
    {"ToStandardOutput", "vorl --stdout a b > ab.vorled", 0, "",
     "test ! -e a.vorled && unvorl -c ab.vorled > ab && cat a b | cmp - ab"},
    {"StandardInputToStandardOutput", "vorl -c < a > o.vorled && vorl -d < o.vorled > o", 0, "", "cmp o a"},
    {"DashIsStandardInput", "vorl -k - < a > o.vorled", 0, "", "unvorl -c o.vorled | cmp - a"},
    {"AbsolutePathIsAFileName", "vorl -k \"$PWD/a\"", 0, "", "unvorl -c a.vorled | cmp - a"},
    {"NameBeginningWithDash", "cp a ./-n && vorl -k ./-n && vorl -k -- -n", 1, "vorl: -n.vorled: " + kExists,
     "unvorl -c ./-n.vorled | cmp - a"},
    // -v tells the threads and the budget first, when the blocks use them.
    {"Verbose", "vorl --verbose -T3 -M 1G a", 0, "vorl: 3 threads, memory budget 1024.0 MiB\na: 20000 -> ..."},
    {"VerboseWithoutBlocks", "vorl -v --single-stream -o o a 2> e1 && vorl -lv p.vorled > list 2> e2", 0, "",
     "grep -q '^a: 20000 -> ' e1 && ! grep -q thread e1 && test ! -s e2"},
    {"VerboseNamesTheOutput", "vorl -v -o o.vorled a 2>&1 | grep -q ' -> o.vorled$'", 0, ""},

    // Decompression of both formats, into the name without its suffix.
    {"Decompress", "rm a && vorl -d p.vorled s.vorled", 0, "",
     "cmp p $REF/a && cmp s $REF/a && cmp p.vorled $REF/p.vorled"},
    {"DecompressLongForm", "vorl --decompress p.vorled", 0, "", "cmp p a"},
    {"BundledDecompressToStandardOutput", "vorl -dc p.vorled s.vorled > o", 0, "", "cat a a | cmp - o && test ! -e p"},
    {"BundledWithValue", "vorl -do o p.vorled", 0, "", "cmp o a && test ! -e p"},
    {"Unvorl", "unvorl p.vorled", 0, "", "cmp p a"},
    {"UnvorlFromStandardInput", "unvorl < s.vorled > o", 0, "", "cmp o a"},
    {"Vorlcat", "vorlcat p.vorled s.vorled > o", 0, "", "cat a a | cmp - o && test ! -e p"},
    // A warning ends the run with 2, unless an error gives it 1.
    {"DecompressWithoutSuffixIsSkipped", "vorl -d a; test $? = 2 && vorl -d a b.x", 1,
     "vorl: a: has no .vorled suffix; skipped (-c or -o names the output)\n"
     "vorl: a: has no .vorled suffix; skipped (-c or -o names the output)\n"
     "vorl: b.x: No such file or directory\n",
     kNothingNew},
    {"DecompressWithoutSuffixToANamedOutput", "cp p.vorled q && vorl -d -o o q && vorl -dc q > o2", 0, "",
     "cmp o a && cmp o2 a"},
    {"CompressPackedNameIsSkipped", "vorl -k p.vorled", 2,
     "vorl: p.vorled: already has the .vorled suffix; skipped (-f packs it again)\n", kNothingNew},
    // A file in neither format, whatever the direction; unvorl and vorlcat name themselves.
    {"NotPacked", "vorl -dc a > o; vorl -t /bin/ls; printf abc > t.vorled && vorl -t t.vorled", 1,
     "vorl: a: not a vorl file\nvorl: /bin/ls: not a vorl file\n"
     "vorl: t.vorled: not a vorl file (shorter than any packed file)\n"},
    {"UnvorlNamesItself", "unvorl -c a; vorlcat --frob", 1,
     "unvorl: a: not a vorl file\nvorlcat: --frob: unknown option\nTry 'vorlcat --help' for more information.\n",
     "unvorl -h | head -1 | grep -qx 'Usage: unvorl \\[OPTION\\]... \\[FILE\\]...'"},

    // Test and list.
    {"TestBothFormats", "vorl -t p.vorled s.vorled && vorl --test p.vorled", 0, "", kNothingNew},
    {"TestCatchesAFlippedByte", "vorl -t x.vorled p.vorled", 1, "vorl: x.vorled: Wrong data: ...", kNothingNew},
    {"TestVerbose", "vorl -tv -T1 -M 2G p.vorled", 0, "vorl: 1 thread, memory budget 2048.0 MiB\np.vorled: OK, ...",
     kNothingNew},
    // The packed size in the -v line is the whole file's, in both formats.
    {"VerboseFiguresOfBothFormats", "vorl -tv p.vorled s.vorled 2> v && vorl -dv -c s.vorled 2>> v >/dev/null", 0, "",
     "grep -q \"^p.vorled: OK, $(wc -c < p.vorled) -> 20000 bytes\" v && "
     "grep -q \"^s.vorled: OK, $(wc -c < s.vorled) -> 20000 bytes\" v && "
     "grep -q \"^s.vorled: $(wc -c < s.vorled) -> 20000 bytes\" v"},
    {"UnvorlTest", "unvorl -t s.vorled", 0, ""},
    // The listing: a line per file, totals for several, -v each stream with its own model.
    {"List", "vorl -l p.vorled > list && vorl --list x.vorled > list2", 0, "",
     "test \"$(head -1 list)\" = 'Streams  Blocks      Packed    Original   Ratio  Check    Name' && "
     "sed -n 2p list | grep -Eqx ' +1 +1 +[0-9.]+ KiB +19\\.5 KiB +[0-9.]+ +XXH3-64 +p\\.vorled' && "
     "test $(wc -l < list) = 2 && sed -n 2p list2 | grep -Eq ' x\\.vorled$'"},
    {"ListTotals", "vorl -l p.vorled s.vorled p.vorled > list", 0, "",
     "test $(wc -l < list) = 6 && sed -n 3p list | grep -Eqx ' +1 +- +[0-9.]+ KiB +19\\.5 KiB +[0-9.]+ +none "
     "+s\\.vorled' && "
     "tail -1 list | grep -Eqx ' +3 +2 +[0-9.]+ KiB +58\\.6 KiB +[0-9.]+ +3 files'"},
    {"ListConcatenatedStreams", "vorl -1 -c b > b.v && cat p.vorled b.v > c.v && vorl -lv c.v > list", 0, "",
     "grep -qx '  2 streams, 2 blocks' list && "
     "grep -qx '    Model: --order=32 --max-path-order=256 --model-memory=160MiB' list && "
     "grep -q '^  Stream 1: 1 block of up to 128KiB, 9000 bytes at 20000, ' list && "
     "grep -qx '    Model: --order=4 --max-path-order=4 --no-path-compression --model-memory=36MiB' list && "
     "vorl -l c.v | grep -Eq '^ +2 +2 .* c\\.v$'"},
    {"ListForScripts", "vorl -lv --robot p.vorled s.vorled > list && vorl -l --robot p.vorled > short", 0, "",
     "test \"$(cut -f1 list | tr '\\n' ' ')\" = 'name file stream block name file stream totals ' && "
     "test \"$(cut -f1 short | tr '\\n' ' ')\" = 'name file totals ' && grep -qx 'name\tp.vorled' list && "
     "awk -F'\\t' -v n=$(wc -c < p.vorled) '$1==\"file\" && $2==\"block\" && $3==1 && $4==1 && $5==n && $6==20000 "
     "&& $8==\"XXH3-64\"' list | grep -q . && "
     "awk -F'\\t' '$1==\"stream\" && $3==1 && $4==0 && $7==20000 && $8==4194304 && $9==268435456 && $10==32 && "
     "$11==256 && $12==1 && $13==0 && $14==160 && $15==20000 && $16==1' list | grep -q . && "
     "awk -F'\\t' '$1==\"block\" && $2==0 && $3==0 && $4==0 && $5==20000 && $6==52 && $8==0 && $10==\"model\" && "
     "$11==0 && $12==\"none\"' list | grep -q . && "
     "awk -F'\\t' -v n=$(wc -c < s.vorled) '$1==\"file\" && $2==\"single\" && $5==n && $8==\"none\"' list | grep -q . "
     "&& "
     "awk -F'\\t' '$1==\"totals\" && $2==2 && $3==2 && $4==1 && $6==40000' list | grep -q ."},
    {"ListNotPacked", "vorl -l b", 1, "vorl: b: not a vorl file\n"},
    // Each block's kind and filter: a forced filter, and random bytes stored.
    {"ListBlockKinds", "vorl --filter=x86 -c a > f.v && head -c 5000 /dev/urandom > u && vorl -c u > u.v", 0, "",
     "vorl -lv f.v | grep -q '^    Block 0: .*, x86 filter$' && vorl -lv u.v | grep -q '^    Block 0: .*, stored$' && "
     "vorl -lv --robot u.v | awk -F'\\t' '$1==\"block\" && $10==\"stored\"' | grep -q . && unvorl -c f.v | cmp - a"},
    {"FilterRefused", "vorl --filter=sparc a", 1, "vorl: --filter: 'sparc' is not auto, none, x86 or arm64\n" + kTry,
     kNothingNew},

    // Output safety: existing files, the input itself, the input removed only after success.
    {"ExistingOutputIsKept", "echo old > a.vorled && vorl -k a", 1, "vorl: a.vorled: " + kExists,
     "test \"$(cat a.vorled)\" = old"},
    {"ExistingRestoredFileIsKept", "echo edited > p && vorl -d p.vorled", 1, "vorl: p: " + kExists,
     "test \"$(cat p)\" = edited"},
    {"ForceReplaces", "echo old > a.vorled && vorl -f a && echo old > p && vorl --force -d p.vorled", 0, "",
     "cmp a.vorled $REF/p.vorled && cmp p a"},
    {"OutputIsTheInput", "vorl -f -o a a", 1, "vorl: a: is the input file; not written\n", "cmp a $REF/a"},
    {"RemoveAfterSuccess", "vorl --rm a && vorl --rm -d s.vorled", 0, "",
     "test ! -e a && test ! -e s.vorled && unvorl -c a.vorled | cmp - s"},
    {"RemoveNotAfterFailure", "echo old > a.vorled && vorl --rm a; vorl --rm -d x.vorled", 1,
     "vorl: a.vorled: " + kExists + "vorl: x.vorled: Wrong data: ...",
     "cmp a $REF/a && test -e x.vorled && test ! -e x && test -z \"$(ls -A | grep '^\\.')\""},
    {"RemoveNotWithStandardOutput", "vorl --rm -c a > o", 0, "", "cmp a $REF/a"},
    {"KeepUndoesRemove", "vorl --rm --keep a", 0, "", "cmp a $REF/a"},
    {"ModeAndTimesKept",
     "chmod 640 a && touch -d @1000000000 a && vorl -k a && stat -c %a:%Y a.vorled > packed && chmod 604 a.vorled && "
     "touch -d @1200000000 a.vorled && rm a && vorl -d a.vorled",
     0, "", "test \"$(cat packed)\" = 640:1000000000 && test \"$(stat -c %a:%Y a)\" = 604:1200000000"},
    // The owner passes when run by root, who alone may give it.
    {"OwnerKeptByRoot", "[ \"$(id -u)\" != 0 ] || { chown 1234:4321 a && vorl -k a && stat -c %u:%g a.vorled > o; }", 0,
     "", "[ \"$(id -u)\" != 0 ] || test \"$(cat o)\" = 1234:4321"},
    {"StandardInputGetsTheDefaultMode", "umask 027 && chmod 600 a && vorl -o o.vorled < a", 0, "",
     "test \"$(stat -c %a o.vorled)\" = 640"},
    {"FullDisk", "ulimit -f 8 && trap '' XFSZ && vorl --rm r", 1, "vorl: r.vorled: File too large\n",
     "cmp r $REF/r && " + kNothingNew},
    {"FullDiskDecompressing", "rm a && ulimit -f 8 && trap '' XFSZ && vorl -d p.vorled", 1, "vorl: p: File too large\n",
     "test ! -e p && test -z \"$(ls -A | grep '^\\.')\""},
    {"FullStandardOutput", "vorl -c a > /dev/full", 1, "vorl: (stdout): No space left on device\n"},

    // Many inputs: an error with one is reported and the others are done.
    {"ManyFilesOneMissing", "vorl -k a missing b", 1, "vorl: missing: No such file or directory\n",
     "unvorl -c a.vorled | cmp - a && unvorl -c b.vorled | cmp - b"},
    {"OneOutputForOneInput", "vorl -o o a b", 1, "vorl: -o: takes one input file only\n" + kTry, kNothingNew},
    {"OutputAndStandardOutput", "vorl -c -o o a", 1, "vorl: -o: cannot be given with -c\n" + kTry, kNothingNew},

    // Input kinds.
    {"SymbolicLinkSkipped", "vorl -k lnk a", 2, "vorl: lnk: is a symbolic link; skipped (-f follows it)\n",
     "test ! -e lnk.vorled && test -e a.vorled"},
    {"ForceFollowsALink", "vorl -f lnk", 0, "", "unvorl -c lnk.vorled | cmp - a"},
    {"DirectorySkipped", "vorl -k d", 2, "vorl: d: is a directory; skipped (-r goes into it)\n", kNothingNew},
    {"DeviceSkipped", "vorl -k /dev/null", 2,
     "vorl: /dev/null: is not a regular file; skipped (-c or -o names the output)\n", kNothingNew},
    // Pipes and devices by name: read as streams, and written in place.
    {"FifoBothWays",
     "mkfifo f && { cat a > f & } && vorl -c f > o.vorled && { cat f > back & } && vorl -d -o f o.vorled && wait", 0,
     "", "cmp back a && test -p f && unvorl -c o.vorled | cmp - a"},
    {"FifoNeedsANamedOutput", "mkfifo f && vorl -k f", 2,
     "vorl: f: is not a regular file; skipped (-c or -o names the output)\n"},
    {"ProcessSubstitutionBothWays",
     "bash -c 'vorl -c <(cat a) > o.vorled && vorl -dc <(cat o.vorled) > o && vorl -o >(cat > o2.vorled) a; wait $!'",
     0, "", "cmp o a && unvorl -c o2.vorled | cmp - a"},
    {"StandardInputByName",
     "vorl -dc /dev/stdin < p.vorled > o && cat p.vorled | vorl -dc /dev/stdin > o2 && vorl -d /dev/stdin < p.vorled",
     2, "vorl: /dev/stdin: names no file of its own; skipped (-c or -o names the output)\n", "cmp o a && cmp o2 a"},
    {"LinkToFifoNeedsForce",
     "mkfifo f && ln -s f lf && { vorl -c lf > o.vorled; test $? = 2; } && { vorl -o lf a; test $? = 1; } && "
     "{ cat a > f & } && vorl -cf lf > o.vorled && { cat f > back & } && vorl -fd -o lf o.vorled && wait",
     0,
     "vorl: lf: is a symbolic link; skipped (-f follows it)\n"
     "vorl: lf: is a symbolic link; not written (-f writes through it)\n",
     "cmp back a && test -p f && test -L lf"},
    {"DeviceOutput", "vorl -o /dev/null a && vorl -d -o /dev/null p.vorled", 0, "",
     "test -c /dev/null && " + kNothingNew},
    {"QuietHidesWarnings", "vorl -q lnk d a; vorl --quiet lnk", 2, "", "test -e a.vorled"},
    {"Recursive", "vorl -r d && rm d/x d/sub/z && vorl -r d && vorl -dr d", 0, "",
     "cmp d/x a && cmp d/sub/z b && test -e d/x.vorled && test ! -e d/x.vorled.vorled"},
    {"RecursiveLongForm", "vorl --recursive --rm d", 0, "",
     "test \"$(ls d | tr '\\n' ' ')\" = 'sub x.vorled ' && test \"$(ls d/sub)\" = z.vorled"},
    {"RecursiveWithOneOutput", "vorl -r -o o d", 1, "vorl: d: is a directory, and -o takes one input file only\n"},

    // What compression writes: levels, block size, repeats, the model, one stream.
    {"Levels", "vorl -1 -c a > 1.v && vorl -5 -c a > 5.v && vorl -9T4 -c a > 9.v", 0, "",
     "vorl -lv 1.v | grep -qx '    Model: --order=4 --max-path-order=4 --no-path-compression --model-memory=36MiB' && "
     "vorl -lv 5.v | grep -qx '    Model: --order=16 --max-path-order=256 --model-memory=160MiB' && "
     "vorl -lv 9.v | grep -qx '    Model: --order=64 --max-path-order=1024 --model-memory=2047MiB' && "
     "vorlcat 1.v 5.v 9.v | cmp - $REF/a.3"},
    {"FastAndBest", "vorl --fast -c a > f.v && vorl -1 -c a > 1.v && vorl --best -c a > b.v && vorl -9 -c a > 9.v", 0,
     "", "cmp f.v 1.v && cmp b.v 9.v && ! cmp -s 1.v 9.v"},
    // VORL_OPT: options before the command line's, which win; it never chooses the interface.
    {"EnvironmentOptions",
     "VORL_OPT='-1 -T2' vorl -c a > e1.v && VORL_OPT=-1 vorl -9 -c a > e9.v && VORL_OPT=--best vorl -c --fast a > ef.v "
     "&& vorl -1 -c a > 1.v && vorl -9 -c a > 9.v && VORL_OPT=-1 vorl a e >/dev/null",
     0, "", "cmp e1.v 1.v && cmp e9.v 9.v && cmp ef.v 1.v && vorl -l e | grep -q ' none '"},
    {"EnvironmentRefusals", "VORL_OPT='-k x' vorl -k a; VORL_OPT=--frob vorl -k a", 1,
     "vorl: VORL_OPT: x: is not an option (VORL_OPT holds options only)\n" + kTry +
         "vorl: VORL_OPT: --frob: unknown option\n" + kTry,
     kNothingNew},
    {"NamedModelOptions",
     "vorl --order=3 --max-path-order=8 --model-memory=40M -o o1 a && vorl --sparse=4 -o o2 a && "
     "vorl -9 --no-path-compression --order=5 -o o3 a",
     0, "",
     "vorl -lv o1 | grep -qx '    Model: --order=3 --max-path-order=8 --model-memory=40MiB' && "
     "vorl -lv o2 | grep -qx '    Model: --order=32 --max-path-order=32 --sparse=4 --model-memory=160MiB' && "
     "vorl -lv o3 | grep -qx '    Model: --order=5 --max-path-order=5 --no-path-compression --model-memory=2047MiB'"},
    {"SingleStreamIsTheSlashFormat",
     "vorl --single-stream a && vorl --single-stream --order=3 --max-path-order=8 --model-memory=40MiB -c a > o && "
     "vorl /ts a ss1 >/dev/null && vorl /ts /o3 /do8 /m40 a ss2 >/dev/null",
     0, "", "cmp a.vorled ss1 && cmp o ss2"},
    {"SingleStreamTooLarge", "truncate -s 3G big && vorl --single-stream big", 1,
     "vorl: big: Input file is too large for one stream; the block format takes any size.\n",
     "test ! -e big.vorled && rm big"},
    {"BlockSize", "vorl --block-size=4K a && vorl --block-size 8KiB -c a > o", 0, "",
     "vorl -lv a.vorled | grep -q 'Stream 0: 5 blocks of up to 4KiB' && vorl -lv o | grep -q '3 blocks of up to 8KiB' "
     "&& "
     "unvorl -c a.vorled | cmp - a"},
    {"Repeats",
     "vorl -k --block-size=64K r && vorl --block-size=64K --no-repeats -c r > n.v && "
     "vorl --block-size=64K --window=32K -c r > w.v",
     0, "",
     "test $(wc -c < r.vorled) -lt 90000 && test $(wc -c < n.v) -gt 120000 && test $(wc -c < w.v) -gt 120000 && "
     "vorlcat r.vorled n.v w.v | cmp - $REF/r.3 && unvorl -o back r.vorled && cmp back r"},
    {"ThreadsAndMemory", "vorl -T3 --threads=0 -M 2G --memory=1GiB a && unvorl -T2 -c -M 2G a.vorled > o", 0, "",
     "cmp a.vorled $REF/p.vorled && cmp o a"},
    // Ranges: from a seekable block-format file by the blocks that hold them
    // (r in 16 KiB blocks: four of literals, then one that copies them), from
    // a pipe or a single stream by decoding from the start.
    {"RangeAtABlockBoundary", "vorl --block-size=16K -c r > r.v && vorl -dv -T1 -M 2G --range=16K:16K -o o r.v", 0,
     "vorl: 1 thread, memory budget 2048.0 MiB\nr.v: range 16384:16384, 1 block decoded (0 for the copies of others), "
     "...",
     "head -c 32768 r | tail -c 16384 | cmp - o"},
    {"RangeInsideABlock", "vorl --block-size=16K -c r > r.v && vorl -d --range=1000:100 -c r.v > o", 0, "",
     "head -c 1100 r | tail -c 100 | cmp - o"},
    {"RangeAcrossBlocksWithCopies",
     "vorl --block-size=16K -c r > r.v && vorl -dv -T1 -M 2G --range=60000:20000 -c r.v > o", 0,
     "vorl: 1 thread, memory budget 2048.0 MiB\nr.v: range 60000:20000, 6 blocks decoded (4 for the copies of others), "
     "...",
     "head -c 80000 r | tail -c 20000 | cmp - o"},
    {"RangeToTheEnd", "vorl --block-size=16K -c r > r.v && vorl -d --range=100000 -c r.v > o", 0, "",
     "tail -c 31072 r | cmp - o"},
    {"RangePastTheEnd", "vorl --block-size=16K -c r > r.v && rm r && vorl -d --range=100000:40000 -o o r.v", 1,
     "vorl: r.v: --range ends at 140000, past the end of the 131072 bytes it restores\n",
     "test ! -e o && test -z \"$(ls -A | grep '^\\.')\""},
    {"RangeOnAPipe", "vorl --block-size=16K -c r > r.v && cat r.v | vorl -dv -T1 -M 2G --range=60000:20000 -c > o", 0,
     "vorl: 1 thread, memory budget 2048.0 MiB\n(stdin): range 60000:20000, 5 blocks decoded from the start, ...",
     "head -c 80000 r | tail -c 20000 | cmp - o"},
    {"RangeOfASingleStream", "vorl -d --range=19990:10 -c s.vorled > o && vorl -d --range=19990:11 -c s.vorled", 1,
     "vorl: s.vorled: --range ends at 20001, past the end of the 20000 bytes it restores\n", "tail -c 10 a | cmp - o"},
    {"RangeRefusals", "vorl -d --range=5 p.vorled; vorl --range=5 -c a; vorl -d --range=5:x -c p.vorled", 1,
     "vorl: --range: needs -c or -o: a part of a file is not restored under its name\n" + kTry +
         "vorl: --range: is for decompression (-d)\n" + kTry +
         "vorl: --range: '5:x' is not OFFSET or OFFSET:LENGTH (sizes)\n" + kTry,
     kNothingNew},
    {"MemoryTooSmall", "vorl -M 1M a", 1, "vorl: a: Memory budget of 1 MiB is below the ...", kNothingNew},

    // Help, version and refused command lines.
    {"Help", "vorl -h > help && vorl --help x > help2", 0, "",
     "head -1 help | grep -qx 'Usage: vorl \\[OPTION\\]... \\[FILE\\]...' && cmp help help2 && "
     "grep -q 'running vorl with no arguments' help"},
    {"Version", "vorl -V > v && vorl --version > v2", 0, "", "test \"$(cat v)\" = 'vorl 0.7.0' && cmp v v2"},
    {"UnknownLongOption", "vorl --frobnicate a", 1, "vorl: --frobnicate: unknown option\n" + kTry, kNothingNew},
    {"UnknownShortOptionInABundle", "vorl -kx a", 1, "vorl: -x: unknown option\n" + kTry, kNothingNew},
    {"MissingValue", "vorl -k a -o", 1, "vorl: -o: needs a value\n" + kTry, kNothingNew},
    {"EmptyOutputName", "vorl -k -o '' a", 1, "vorl: -o: needs a file name\n" + kTry, kNothingNew},
    {"ValueNotTaken", "vorl --keep=yes a", 1, "vorl: --keep=yes: takes no value\n" + kTry, kNothingNew},
    {"BadNumber", "vorl -T x a", 1, "vorl: --threads: 'x' is not a number\n" + kTry, kNothingNew},
    {"BadSize", "vorl --block-size=4Q a", 1,
     "vorl: --block-size: '4Q' is not a size (a number, with K, M or G)\n" + kTry, kNothingNew},
    {"OutOfRange", "vorl --order=65537 a", 1, "vorl: --order: 65537 is out of range (0 to 65536)\n" + kTry,
     kNothingNew},
    {"ModelMemoryOutOfRange", "vorl --model-memory=8M a", 1,
     "vorl: --model-memory: 8M is out of range (12MiB to 2047MiB)\n" + kTry, kNothingNew},
};

class ConventionalCli : public testing::TestWithParam<Case> {};

TEST_P(ConventionalCli, StatusMessagesAndFiles) {
  const Case& c = GetParam();
  ScratchDir root;
  const std::string work = root.Path + "/work";
  ASSERT_EQ(std::system(("cp -a " + Quote(Files().Work) + " " + Quote(work)).c_str()), 0);
  Outcome o = Shell(root.Path, work, c.Command);
  EXPECT_EQ(o.Status, c.Status);
  const std::string more = "...";
  if (c.Err.size() >= more.size() && c.Err.compare(c.Err.size() - more.size(), more.size(), more) == 0) {
    std::string start = c.Err.substr(0, c.Err.size() - more.size());
    EXPECT_EQ(o.Err.substr(0, start.size()), start) << o.Err;
  } else {
    EXPECT_EQ(o.Err, c.Err);
  }
  Outcome check = Shell(root.Path, work, c.Check);
  EXPECT_EQ(check.Status, 0) << c.Check << "\n" << check.Err;
}

INSTANTIATE_TEST_SUITE_P(Cases, ConventionalCli, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.Name); });

// Without -T and -M the threads are the CPUs the process may run on and the
// budget a quarter of the memory it may hold: under taskset, two CPUs, on
// both command lines (-v here, the block format's /ts line there).
TEST(ConventionalLimits, DefaultThreadsFollowTheAffinity) {
  if (std::system("command -v taskset > /dev/null 2>&1") != 0) GTEST_SKIP() << "taskset (util-linux) is not installed";
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    for (int c = 0; c < CPU_SETSIZE && cpus.size() < 2; c++)
      if (CPU_ISSET(c, &set)) cpus.push_back(c);
  if (cpus.size() < 2) GTEST_SKIP() << "this process may run on one CPU only: no affinity of two can be set";
  ScratchDir root;
  const std::string work = root.Path + "/work";
  ASSERT_EQ(std::system(("cp -a " + Quote(Files().Work) + " " + Quote(work)).c_str()), 0);
  const std::string taskset = "taskset -c " + std::to_string(cpus[0]) + "," + std::to_string(cpus[1]) + " ";
  Outcome o = Shell(root.Path, work, taskset + "vorl -v -k a && " + taskset + "vorl /k64 /ts a t.v > ts");
  ASSERT_EQ(o.Status, 0) << o.Err;
  char budget[64];
  std::snprintf(budget, sizeof budget, "%.1f MiB\n", static_cast<double>(DefaultBudget()) / 1048576.0);
  EXPECT_EQ(o.Err.substr(0, o.Err.find('\n') + 1), "vorl: 2 threads, memory budget " + std::string(budget));
  const std::string ts = ReadFile(work + "/ts");
  EXPECT_NE(ts.find(",ThreadLimit=2,Budget=" + std::to_string(DefaultBudget()) + "\n"), std::string::npos) << ts;
}

// ---------------------------------------------------------------------------
// A terminal: the tool run with one standard stream on a pseudo-terminal.

struct TerminalRun {
  int WaitStatus = -1;
  std::string Terminal;  // what the tool wrote to the terminal
  std::string Err;       // standard error, when it is not the terminal
};

// Runs vorl with `args` in `dir`, the stream `terminal` (0, 1 or 2) on a
// pseudo-terminal, standard input otherwise from /dev/null, and the other
// outputs into files beside `dir`. Sends SIGINT once `interruptAt` shows on
// the terminal.
TerminalRun RunOnTerminal(const std::string& dir, const std::vector<std::string>& args, int terminal,
                          const std::string& interruptAt = "") {
  TerminalRun run;
  int master, slave;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return run;
  const std::string out = dir + ".stdout", err = dir + ".stderr";
  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int files[3] = {in, open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                    open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)};
    files[terminal] = slave;
    for (int fd = 0; fd < 3; fd++) dup2(files[fd], fd);
    close(master);
    if (chdir(dir.c_str()) != 0) _exit(127);
    std::string binary = VORL_BINARY;
    std::vector<std::string> copy = args;
    std::vector<char*> argv = {binary.data()};
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  close(slave);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool interrupted = interruptAt.empty();
  char buffer[4096];
  ssize_t n;
  // The master reads EIO once no process holds the terminal any more.
  while ((n = read(master, buffer, sizeof buffer)) > 0) {
    run.Terminal.append(buffer, static_cast<size_t>(n));
    if (!interrupted && run.Terminal.find(interruptAt) != std::string::npos) {
      kill(pid, SIGINT);
      interrupted = true;
    }
    if (std::chrono::steady_clock::now() > deadline) kill(pid, SIGKILL);
  }
  close(master);
  waitpid(pid, &run.WaitStatus, 0);
  run.Err = ReadFile(err);
  return run;
}

const std::string kOnTerminal = "compressed data is not written to a terminal (-f writes it)\n";

// Compressed data is neither written to a terminal nor read from one without
// -f; restored data may go to one.
TEST(ConventionalTerminal, RefusesCompressedDataWithoutForce) {
  struct TerminalCase {
    std::vector<std::string> Args;
    int Terminal;
    int Status;
    std::string Err;
    bool Written;  // something reached the terminal
  };
  const std::vector<TerminalCase> cases = {
      {{"-c", "a"}, 1, 1, "vorl: (stdout): " + kOnTerminal, false},
      {{"-k"}, 1, 1, "vorl: (stdout): " + kOnTerminal, false},
      {{"-cf", "a"}, 1, 0, "", true},
      {{"-d"}, 0, 1, "vorl: (stdin): compressed data is not read from a terminal (-f reads it)\n", false},
      {{"-t", "-"}, 0, 1, "vorl: (stdin): compressed data is not read from a terminal (-f reads it)\n", false},
      {{"-dc", "p.vorled"}, 1, 0, "", true},
  };
  ScratchDir root;
  const std::string work = root.Path + "/work";
  ASSERT_EQ(std::system(("cp -a " + Quote(Files().Work) + " " + Quote(work)).c_str()), 0);
  for (const TerminalCase& c : cases) {
    SCOPED_TRACE(c.Args[0]);
    TerminalRun r = RunOnTerminal(work, c.Args, c.Terminal);
    ASSERT_TRUE(WIFEXITED(r.WaitStatus));
    EXPECT_EQ(WEXITSTATUS(r.WaitStatus), c.Status);
    EXPECT_EQ(r.Err, c.Err);
    EXPECT_EQ(!r.Terminal.empty(), c.Written);
  }
}

// The progress line is shown on a terminal alone (the cases above have
// standard error on a file, and it stays empty), and not with -q.
TEST(ConventionalTerminal, ProgressLineOnATerminal) {
  ScratchDir root;
  const std::string work = root.Path + "/work";
  ASSERT_EQ(std::system(("cp -a " + Quote(Files().Work) + " " + Quote(work)).c_str()), 0);
  TerminalRun shown = RunOnTerminal(work, {"-k", "a"}, 2);
  EXPECT_EQ(shown.WaitStatus, 0);
  EXPECT_NE(shown.Terminal.find("\ra: "), std::string::npos) << shown.Terminal;
  // Wiped at the end: blanks over it, and the line begins again.
  EXPECT_EQ(shown.Terminal.back(), '\r');
  TerminalRun quiet = RunOnTerminal(work, {"-kfq", "a"}, 2);
  EXPECT_EQ(quiet.WaitStatus, 0);
  EXPECT_EQ(quiet.Terminal, "");
}

// SIGINT halfway through leaves no output and no temporary file, and the
// tool ends by the signal itself; the input stays.
TEST(ConventionalTerminal, InterruptedRunLeavesNoPartialOutput) {
  ScratchDir root;
  const std::string work = root.Path + "/work";
  std::filesystem::create_directories(work);
  const std::string text = SlowText(2 << 20);
  WriteFile(work + "/big", text);
  auto only = [&work](const std::vector<std::string>& names) {
    std::vector<std::string> there;
    for (const auto& e : std::filesystem::directory_iterator(work)) there.push_back(e.path().filename().string());
    std::sort(there.begin(), there.end());
    return there == names;
  };
  TerminalRun packing = RunOnTerminal(work, {"-k", "big"}, 2, "big: ");
  EXPECT_TRUE(WIFSIGNALED(packing.WaitStatus) && WTERMSIG(packing.WaitStatus) == SIGINT) << packing.WaitStatus;
  EXPECT_TRUE(only({"big"}));
  EXPECT_TRUE(ReadFile(work + "/big") == text);

  ASSERT_EQ(RunTool({"-k", "big"}, work).Status, 0);
  const std::string packed = ReadFile(work + "/big.vorled");
  TerminalRun restoring = RunOnTerminal(work, {"-d", "-o", "restored", "big.vorled"}, 2, "big.vorled: ");
  EXPECT_TRUE(WIFSIGNALED(restoring.WaitStatus) && WTERMSIG(restoring.WaitStatus) == SIGINT) << restoring.WaitStatus;
  EXPECT_TRUE(only({"big", "big.vorled"}));
  EXPECT_TRUE(ReadFile(work + "/big.vorled") == packed);
}

}  // namespace
