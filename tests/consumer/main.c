/* An application of the installed library: packs a text in memory, restores
 * it, and checks that the header it was built with matches the library it
 * runs with. Exits 0 when all of that holds. */
#include <stdio.h>
#include <string.h>
#include <vorl.h>

int main(void) {
  static const char text[] = "to be packed and restored, to be packed and restored again";
  unsigned char packed[4096], restored[sizeof text];
  size_t packed_size = 0, restored_size = 0;
  if (vorl_version_number() != VORL_VERSION_NUMBER) return 1;
  vorl_ctx* ctx = vorl_create();
  if (ctx == NULL) return 1;
  int status = vorl_encode(ctx, packed, sizeof packed, &packed_size, text, sizeof text);
  if (status == VORL_OK) status = vorl_decode(ctx, restored, sizeof restored, &restored_size, packed, packed_size);
  if (status != VORL_OK) fprintf(stderr, "%s: %s\n", vorl_error_message(status), vorl_last_message(ctx));
  vorl_free(ctx);
  if (status != VORL_OK || restored_size != sizeof text || memcmp(restored, text, sizeof text) != 0) return 1;
  printf("vorl %s: %zu bytes packed into %zu\n", vorl_version_string(), sizeof text, packed_size);
  return 0;
}
