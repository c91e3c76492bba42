// Coding runs side by side in one process, through the C interface: four
// threads pack and restore different corpus files under different settings at
// once, fixedly distant contexts and a memory limit that the model fills among
// them. Each must give the bytes it gives alone, which are the command line's.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "test_support.h"
#include "vorl.h"

namespace {

using namespace vorltest;

struct Job {
  const char* Input;    // a corpus file
  const char* Options;  // its options in the reference list
  std::vector<std::pair<vorl_param, int64_t>> Params;
};

const std::vector<Job> kJobs = {
    {"html", "/so8", {{VORL_PARAM_SPARSE_ORDER, 8}}},
    {"alice29.txt", "/m24", {{VORL_PARAM_MEMORY_LIMIT_MB, 24}}},
    {"kppkn.gtb", "/npc /o8", {{VORL_PARAM_PATH_COMPRESSION, 0}, {VORL_PARAM_MAX_ORDER, 8}}},
    {"geo.protodata", "/o3 /do8", {{VORL_PARAM_MAX_ORDER, 3}, {VORL_PARAM_MAX_PATH_ORDER, 8}}},
};

struct Outcome {
  int Encoded = -1, Decoded = -1;
  std::string Packed, Restored;
  unsigned Cuts = 0;         // paths cut by the full memory while packing
  unsigned RestoreCuts = 0;  // and while restoring, where the same model grows again
};

void CountCut(void* opaque, int event) {
  if (event == VORL_EVENT_PATH_CUT) ++*static_cast<unsigned*>(opaque);
}

// Packs the input, then restores it with the same context if asked.
Outcome RunJob(const Job& job, const std::string& input, bool restore) {
  Outcome o;
  vorl_ctx* ctx = vorl_create();
  // The single stream unless the job names the format.
  EXPECT_EQ(vorl_set_param(ctx, VORL_PARAM_FORMAT, VORL_FORMAT_SINGLE_STREAM), VORL_OK);
  for (const auto& [param, value] : job.Params) EXPECT_EQ(vorl_set_param(ctx, param, value), VORL_OK);
  vorl_set_event(ctx, CountCut, &o.Cuts);
  o.Packed.resize(vorl_encode_bound_for(ctx, input.size()));
  size_t written = 0;
  o.Encoded = vorl_encode(ctx, o.Packed.data(), o.Packed.size(), &written, input.data(), input.size());
  o.Packed.resize(written);
  if (restore) {
    vorl_set_event(ctx, CountCut, &o.RestoreCuts);
    o.Restored.resize(input.size());
    o.Decoded = vorl_decode(ctx, o.Restored.data(), o.Restored.size(), &written, o.Packed.data(), o.Packed.size());
    o.Restored.resize(written);
  }
  vorl_free(ctx);
  return o;
}

// The packed digest in the reference list's row of the job, or "" when none.
std::string KnownDigest(const Job& job) {
  std::ifstream f(SharedDir() + "/reference/known-answers.tsv");
  const std::string head = std::string(job.Input) + "\t" + job.Options + "\t";
  for (std::string line; std::getline(f, line);) {
    if (line.compare(0, head.size(), head) != 0) continue;
    std::istringstream fields(line.substr(head.size()));
    std::string size, digest;
    std::getline(fields, size, '\t');
    std::getline(fields, digest, '\t');
    return digest;
  }
  return "";
}

TEST(Threads, FourRunsAtOnceGiveTheirSequentialBytes) {
  REQUIRE_SHARED();
  std::vector<std::string> inputs;
  std::vector<Outcome> alone;
  for (const Job& job : kJobs) {
    inputs.push_back(ReadFile(SharedDir() + "/corpus/" + job.Input));
    alone.push_back(RunJob(job, inputs.back(), false));
  }

  std::vector<Outcome> together(kJobs.size());
  std::promise<void> go;
  std::shared_future<void> started = go.get_future().share();
  std::vector<std::thread> threads;
  for (size_t i = 0; i < kJobs.size(); i++)
    threads.emplace_back([&, i] {
      started.wait();
      together[i] = RunJob(kJobs[i], inputs[i], true);
    });
  go.set_value();
  for (std::thread& t : threads) t.join();

  for (size_t i = 0; i < kJobs.size(); i++) {
    SCOPED_TRACE(std::string(kJobs[i].Input) + " " + kJobs[i].Options);
    const Outcome& a = alone[i];
    const Outcome& t = together[i];
    ASSERT_EQ(a.Encoded, VORL_OK);
    ASSERT_EQ(t.Encoded, VORL_OK);
    EXPECT_EQ(t.Decoded, VORL_OK);
    EXPECT_TRUE(t.Packed == a.Packed) << "packed sizes " << t.Packed.size() << " and " << a.Packed.size();
    EXPECT_TRUE(t.Restored == inputs[i]);
    EXPECT_EQ(t.Cuts, a.Cuts);
    EXPECT_EQ(t.RestoreCuts, a.Cuts);
    EXPECT_EQ(Sha256Hex(t.Packed), KnownDigest(kJobs[i]));
  }
  EXPECT_GT(alone[1].Cuts, 0u) << "the memory limit should be filled";
}

}  // namespace
