// The C++ application of the installed library: the round trip of main.c on
// the standard library's containers, in a program the C++ compiler links.
#include <vorl.h>

#include <cstdio>
#include <string>
#include <vector>

int main() {
  const std::string text = "to be packed and restored, to be packed and restored again";
  if (vorl_version_number() != VORL_VERSION_NUMBER) return 1;
  vorl_ctx* ctx = vorl_create();
  if (ctx == nullptr) return 1;
  std::vector<unsigned char> packed(4096);
  std::string restored(text.size(), '\0');
  size_t packed_size = 0, restored_size = 0;
  int status = vorl_encode(ctx, packed.data(), packed.size(), &packed_size, text.data(), text.size());
  if (status == VORL_OK)
    status = vorl_decode(ctx, &restored[0], restored.size(), &restored_size, packed.data(), packed_size);
  if (status != VORL_OK) std::fprintf(stderr, "%s: %s\n", vorl_error_message(status), vorl_last_message(ctx));
  vorl_free(ctx);
  if (status != VORL_OK || restored_size != text.size() || restored != text) return 1;
  std::printf("vorl %s: %zu bytes packed into %zu\n", vorl_version_string(), text.size(), packed_size);
  return 0;
}
