// Compression requests: the whole source compressed in one step with zlib's
// deflate into raw DEFLATE data, followed by the trailer of the request's
// format, written to the target.
#include <zlib.h>

#include <cstring>

#include "accel/cmp.h"
#include "foundation/alloc.h"
#include "foundation/debug_flags.h"
#include "foundation/messages.h"

namespace {

constexpr uint32_t TRAILER_ROOM = 8;

}  // namespace

// The first 100 bytes of a buffer, under the compression debug flag.
void cmp_debug_dump(const uint8_t* data, uint64_t length) {
  if (!DEBUG_ON(DEBUG_COP_CMP)) return;
  if (length > 100) {
    SIM_PRINT("  Only print the first 100B\n");
    length = 100;
  }
  cop_hexdump(data, (int)length);
}

extern "C" {

uint64_t cmp_output_bound(uint64_t length) { return compressBound((uLong)length) + 64; }

uint32_t cmp_trailer(uint8_t format, const uint8_t* data, uint64_t length, uint8_t* out) {
  switch (format) {
    case 1: {
      uint32_t crc = (uint32_t)crc32(crc32(0, nullptr, 0), data, (uInt)length);
      for (int i = 0; i < 4; i++) out[i] = (uint8_t)(crc >> (8 * i));
      for (int i = 0; i < 4; i++) out[4 + i] = (uint8_t)(length >> (8 * i));
      return 8;
    }
    case 2:
    case 3: {
      uint32_t a = (uint32_t)adler32(adler32(0, nullptr, 0), data, (uInt)length);
      cop_be_put(out, 4, a);
      return 4;
    }
    default:
      return 0;
  }
}

int64_t cmp_deflate(uint8_t format, const uint8_t* data, uint64_t length, uint8_t* out,
                    uint64_t capacity) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return -2;
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = (uInt)length;
  stream.next_out = out;
  stream.avail_out = (uInt)capacity;
  int rc = deflate(&stream, Z_FINISH);
  uint64_t produced = stream.total_out;
  deflateEnd(&stream);
  if (rc != Z_STREAM_END) {
    sim_do_warning(WARN_NORMAL,
                   "zlib-deflate has not returned Z_STREAM_END!The output buffer has to be big "
                   "enough to fit the data.\n");
    return -1;
  }
  return (int64_t)(produced + cmp_trailer(format, data, length, out + produced));
}

// A target too small for the compressed data gets CC 13 and nothing is
// written; a compressor that cannot start gets CC 90.
int COP_Start_CMP_Compression(EngineState* engine, CRB* crb) {
  PBICState* pbic = engine->cop->pbic;
  cmp_request_fields f;
  cmp_parse_crb(crb, &f);
  uint8_t format = cmp_format_of(f.fc, (uint8_t)f.format);
  uint8_t* source = nullptr;
  uint64_t length = 0;
  if (!DDE_malloc_buffer_and_read_from_memory(pbic, crb, &crb->SOURCE, &source, &length, true))
    return 0;
  cmp_debug_dump(source, length);
  // The output never needs more than deflate's bound, whatever the target offers.
  uint64_t capacity = GetDDE_size(pbic, crb, &crb->TARGET);
  uint64_t bound = cmp_output_bound(length);
  if (capacity > bound) capacity = bound;
  auto* work =
      (uint8_t*)pelko_zalloc(capacity + TRAILER_ROOM, 1, "deflate output", __FILE__, __LINE__);
  int64_t result = work ? cmp_deflate(format, source, length, work, capacity) : -2;
  if (result == -1) {
    UpdateCSB_byResult(crb->csb, CSB_CC_TGT_SPACE_EXHAUSTED, 0, 0, 0);
  } else if (result < 0) {
    UpdateCSB_byResult(crb->csb, CSB_CC_ENGINE_FAILURE, 0, 0, 0);
  } else {
    cmp_debug_dump(work, (uint64_t)result);
    if (DDE_copy_buffer_to_memory(pbic, crb, &crb->TARGET, work, (uint64_t)result))
      UpdateCSB_byResult(crb->csb, 0, (uint32_t)result, 0, 0x20);
  }
  if (work) PELKO_FREE(work);
  PELKO_FREE(source);
  return 0;
}

}  // extern "C"
