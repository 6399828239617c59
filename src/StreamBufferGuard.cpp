/*
 * Swaps stream buffers through rdbuf, which also resets the stream's error state.
 */
#include "StreamBufferGuard.hpp"

StreamBufferGuard::StreamBufferGuard(std::ios& stream, std::streambuf& buffer)
    : guarded(stream), original(stream.rdbuf(&buffer)) {}

StreamBufferGuard::~StreamBufferGuard() { guarded.rdbuf(original); }
