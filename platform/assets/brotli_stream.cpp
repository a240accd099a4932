/*
 * Decompresses one complete Brotli stream with the streaming decoder, doubling the output buffer
 * whenever the decoder asks for more room, and returns nothing on any failure.
 */
#include "platform/assets/brotli_stream.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace platform::assets {
namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_brotli_stream(std::span<const std::uint8_t> stream) {
  // Uses the default allocators, and the unique_ptr destroys the decoder on every return path.
  Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  // Starting at 1 for an empty stream keeps the doubling below from staying at zero forever.
  std::vector<std::uint8_t> output(std::max<std::size_t>(stream.size(), 1));
  const std::uint8_t* next_in = stream.data();
  std::size_t available_in = stream.size();
  std::size_t written = 0;
  while (true) {
    std::uint8_t* next_out = output.data() + written;
    std::size_t available_out = output.size() - written;
    BrotliDecoderResult result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                               &available_out, &next_out, nullptr);
    // The decoder advances next_out, so the written count is taken from it before a resize can
    // move the buffer.
    written = static_cast<std::size_t>(next_out - output.data());
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes left over after the stream's end count as failure.
        if (available_in != 0) return std::nullopt;
        output.resize(written);
        return output;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        output.resize(output.size() * 2);
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the whole stream was given: truncated
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

}  // namespace platform::assets
