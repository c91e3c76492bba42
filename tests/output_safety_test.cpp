// What a run does to the files around it: it never writes over its input,
// also when one of them is a standard stream; its outputs are no more readable
// than the file they come from; and a run that is interrupted leaves no output
// that could pass for a complete one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using namespace vorltest;

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Runs a command line with sh -c in `dir`; its exit status, or -1.
int Shell(const std::string& dir, const std::string& command) {
  int status = std::system(("cd " + Quote(dir) + " && " + command).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

mode_t PermissionsOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST(OutputSafety, StandardStreamThatIsTheOtherFileIsRefusedBeforeAnythingIsTruncated) {
  ScratchDir dir;
  WriteFile(dir.Path + "/in", "abracadabra abracadabra");
  ASSERT_EQ(RunTool({"/ts", "in", "in.v"}, dir.Path).Status, 0);
  const std::string packed = ReadFile(dir.Path + "/in.v");
  const std::string vorl = Quote(VORL_BINARY);
  const char* const message = "\nOutput file is the same as the input file.\n";
  struct Case {
    const char* Command;
    const char* Kept;  // the file that must stay intact
  };
  for (const Case& c : {Case{" /decode - in.v < in.v > said", "in.v"}, Case{" /decode in.v - >> in.v 2> said", "in.v"},
                        Case{" - in < in > said", "in"}, Case{" in - >> in 2> said", "in"}}) {
    SCOPED_TRACE(c.Command);
    std::string before = ReadFile(dir.Path + "/" + c.Kept);
    EXPECT_EQ(Shell(dir.Path, vorl + c.Command), 254);
    EXPECT_TRUE(ReadFile(dir.Path + "/" + c.Kept) == before);
    std::string said = ReadFile(dir.Path + "/said");
    EXPECT_EQ(said.substr(said.size() - std::string(message).size()), message);
  }
  EXPECT_TRUE(ReadFile(dir.Path + "/in.v") == packed);
}

// The packed file takes the original's permission bits, the restored file
// the packed file's, whatever the umask; a file from standard input keeps the
// system's default.
TEST(OutputSafety, OutputsTakeThePermissionsOfTheirInput) {
  ScratchDir dir;
  const std::string vorl = Quote(VORL_BINARY);
  WriteFile(dir.Path + "/private", "not for others");
  for (mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0755}}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(chmod((dir.Path + "/private").c_str(), mode), 0);
    ASSERT_EQ(Shell(dir.Path, "umask 0 && " + vorl + " /ts private p.v && " + vorl + " /decode /ts p.v restored"), 0);
    EXPECT_EQ(PermissionsOf(dir.Path + "/p.v"), mode);
    EXPECT_EQ(PermissionsOf(dir.Path + "/restored"), mode);
    EXPECT_EQ(ReadFile(dir.Path + "/restored"), "not for others");
  }
  // An existing, wider output is narrowed before it is written.
  ASSERT_EQ(chmod((dir.Path + "/private").c_str(), 0600), 0);
  ASSERT_EQ(chmod((dir.Path + "/p.v").c_str(), 0666), 0);
  ASSERT_EQ(Shell(dir.Path, vorl + " /ts private p.v"), 0);
  EXPECT_EQ(PermissionsOf(dir.Path + "/p.v"), 0600u);
  ASSERT_EQ(Shell(dir.Path, "umask 022 && " + vorl + " /ts - piped.v < private"), 0);
  EXPECT_EQ(PermissionsOf(dir.Path + "/piped.v"), 0644u);
}

// A user made for one test, in a group of its own and a second one, with a
// third group it does not belong to; removed with them at the end. Made only
// by root, with useradd and groupadd; Error says why it could not be.
struct ScratchUser {
  std::string Name, Primary, Second, Other, Error;

  ScratchUser() {
    const std::string tag = std::to_string(getpid());
    if (geteuid() != 0) {
      Error = "not run by root, who alone can make a user with a second group";
      return;
    }
    if (std::system("{ command -v useradd && command -v groupadd && command -v setpriv; } > /dev/null 2>&1") != 0) {
      Error = "useradd, groupadd or setpriv is missing";
      return;
    }
    for (std::string* g : {&Primary, &Second, &Other}) {
      std::string name = "vorlg" + std::to_string(g - &Primary) + "x" + tag;
      if (std::system(("groupadd " + name + " > /dev/null 2>&1").c_str()) != 0) {
        Error = "groupadd " + name + " failed";
        return;
      }
      *g = name;
    }
    Name = "vorlu" + tag;
    if (std::system(
            ("useradd -M -N -s /bin/sh -g " + Primary + " -G " + Second + " " + Name + " > /dev/null 2>&1").c_str()) !=
        0) {
      Error = "useradd " + Name + " failed";
      Name.clear();
    }
  }
  ScratchUser(const ScratchUser&) = delete;
  ScratchUser& operator=(const ScratchUser&) = delete;
  ~ScratchUser() {
    if (!Name.empty()) std::system(("userdel " + Name + " > /dev/null 2>&1").c_str());
    for (const std::string* g : {&Primary, &Second, &Other})
      if (!g->empty()) std::system(("groupdel " + *g + " > /dev/null 2>&1").c_str());
  }

  // `command` run by sh as this user, with its groups, in the current directory.
  std::string As(const std::string& command) const {
    return "setpriv --reuid=" + Name + " --regid=" + Primary + " --init-groups sh -c " +
           Quote(Replace(command, "'", "'\\''"));
  }
};

// An output gets its input's group whenever the user who runs the tool
// belongs to it, root or not. Given another group, it lets that group do no
// more than others may, so that no group reads it that could not read the
// input; the packed file and the file restored from it alike.
TEST(OutputSafety, OutputsKeepTheGroupOfTheirInput) {
  ScratchUser user;
  if (!user.Error.empty()) GTEST_SKIP() << "no second group to be had: " << user.Error;
  struct Case {
    const std::string* Group;  // the input's
    const char* Mode;
    const std::string* Expected;
    const char* ExpectedMode;
  };
  const Case cases[] = {
      {&user.Second, "640", &user.Second, "640"},
      {&user.Other, "640", &user.Primary, "600"},
      {&user.Other, "664", &user.Primary, "644"},
  };
  const std::string vorl = Quote(VORL_BINARY);
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.Group + " " + c.Mode);
    ScratchDir dir;
    WriteFile(dir.Path + "/in", "for one group only");
    ASSERT_EQ(Shell(dir.Path, "chown " + user.Name + " . && chown " + user.Name + ":" + *c.Group + " in && chmod " +
                                  c.Mode + " in"),
              0);
    ASSERT_EQ(Shell(dir.Path, user.As(vorl + " -k in && stat -c %G:%a in.vorled > packed && rm in && " + vorl +
                                      " -d in.vorled && stat -c %G:%a in > restored")),
              0);
    const std::string expected = *c.Expected + ":" + c.ExpectedMode + "\n";
    EXPECT_EQ(ReadFile(dir.Path + "/packed"), expected);
    EXPECT_EQ(ReadFile(dir.Path + "/restored"), expected);
    EXPECT_EQ(ReadFile(dir.Path + "/in"), "for one group only");
  }
}

// --rm removes its input only while the file under its name is the one that
// was read, as it was read. Another process that appends to it, or puts
// another file under its name, while it is coded keeps it: the output is
// written, the run warns and ends with 2.
TEST(OutputSafety, RemoveKeepsAnInputChangedWhileItIsCoded) {
  struct Case {
    const char* Name;
    const char* Change;  // run once the temporary output exists, while the model codes for a second or so
  };
  const std::string vorl = Quote(VORL_BINARY);
  const std::string text = SlowText(1 << 20);
  for (const Case& c : {Case{"Appended", "printf more >> big"},
                        Case{"Replaced", "cp big other && printf more >> other && mv other big"}}) {
    SCOPED_TRACE(c.Name);
    ScratchDir dir;
    WriteFile(dir.Path + "/big", text);
    const std::string started =
        "i=0; until ls -A | grep -q '^\\.big\\.vorled\\.' || [ $i -ge 6000 ]; do sleep 0.01; i=$((i+1)); done; ";
    ASSERT_EQ(
        Shell(dir.Path, "{ { " + vorl + " --rm big 2> said; echo $? > status; } & " + started + c.Change + "; wait; }"),
        0);
    EXPECT_EQ(ReadFile(dir.Path + "/status"), "2\n");
    EXPECT_EQ(ReadFile(dir.Path + "/said"), "vorl: big: changed while it was read; kept\n");
    EXPECT_TRUE(ReadFile(dir.Path + "/big") == text + "more");
    // The output holds what was read: the file as it was, or with the bytes
    // appended if they came before the reading.
    ToolResult restored = RunTool({"-dc", "big.vorled"}, dir.Path);
    EXPECT_EQ(restored.Status, 0) << restored.Err;
    EXPECT_TRUE(restored.Out == text || restored.Out == text + "more");
  }
}

// A FIFO (as a device such as /dev/null) is written, never given the input's
// bits, and never read back: a block whose copies reach into earlier blocks
// takes them from the window kept in memory.
TEST(OutputSafety, FifoOutputKeepsItsBitsAndIsNotReadBack) {
  ScratchDir dir;
  const std::string vorl = Quote(VORL_BINARY);
  std::string half = SlowText(100000);
  WriteFile(dir.Path + "/in", half + half);
  ASSERT_EQ(chmod((dir.Path + "/in").c_str(), 0600), 0);
  ASSERT_EQ(Shell(dir.Path, vorl + " /k64 /ts in in.v > /dev/null"), 0);
  ASSERT_EQ(Shell(dir.Path, "mkfifo -m 0644 fifo"), 0);
  // The reader gives up after a minute, should the tool never open the FIFO.
  const std::string reader = "{ timeout 60 cat fifo > got & ";
  EXPECT_EQ(Shell(dir.Path, reader + vorl + " /decode in.v fifo > said 2>&1; s=$?; wait; exit $s; }"), 0)
      << ReadFile(dir.Path + "/said");
  EXPECT_TRUE(ReadFile(dir.Path + "/got") == half + half);
  EXPECT_EQ(PermissionsOf(dir.Path + "/fifo"), 0644u);
  EXPECT_EQ(Shell(dir.Path, reader + vorl + " /ts in fifo > said 2>&1; s=$?; wait; exit $s; }"), 0);
  EXPECT_EQ(PermissionsOf(dir.Path + "/fifo"), 0644u);
}

// Starts the tool with its standard output on a pipe, waits for its first
// progress line, sends SIGINT and returns how the process ended.
// Ending by the signal itself is what lets a shell report 128 + 2 = 130.
int InterruptOnceProgressShows(const std::vector<std::string>& args, const std::string& dir) {
  int out[2];
  if (pipe(out) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    if (chdir(dir.c_str()) != 0) _exit(127);
    std::vector<std::string> copy = args;
    std::string binary = VORL_BINARY;
    std::vector<char*> argv = {binary.data()};
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string seen;
  char buffer[4096];
  ssize_t n;
  while (seen.find("% done.") == std::string::npos && (n = read(out[0], buffer, sizeof buffer)) > 0)
    seen.append(buffer, static_cast<size_t>(n));
  kill(pid, SIGINT);
  while (read(out[0], buffer, sizeof buffer) > 0) {
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(OutputSafety, InterruptedRunRemovesItsOutputAndEndsBySignal) {
  ScratchDir dir;
  const std::string text = SlowText(4 << 20);
  WriteFile(dir.Path + "/big", text);
  int encoding = InterruptOnceProgressShows({"big", "big.v"}, dir.Path);
  EXPECT_TRUE(WIFSIGNALED(encoding) && WTERMSIG(encoding) == SIGINT) << "wait status " << encoding;
  EXPECT_FALSE(FileExists(dir.Path + "/big.v"));
  EXPECT_TRUE(ReadFile(dir.Path + "/big") == text);

  // A packed file of the same bytes, made without interruption, then an
  // interrupted decoding of it into a file that existed before.
  ASSERT_EQ(RunTool({"/ts", "big", "big.v"}, dir.Path).Status, 0);
  const std::string packed = ReadFile(dir.Path + "/big.v");
  WriteFile(dir.Path + "/restored", "old content");
  int decoding = InterruptOnceProgressShows({"/decode", "big.v", "restored"}, dir.Path);
  EXPECT_TRUE(WIFSIGNALED(decoding) && WTERMSIG(decoding) == SIGINT) << "wait status " << decoding;
  EXPECT_FALSE(FileExists(dir.Path + "/restored"));
  EXPECT_TRUE(ReadFile(dir.Path + "/big.v") == packed);
}

}  // namespace
