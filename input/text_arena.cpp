#include "input/text_arena.h"

#include <cstdlib>

namespace {

// Large enough that a 2.5 MB text takes a few dozen mallocs, small enough
// that a short text wastes little.
constexpr size_t kChunkSize = 64u << 10;

char* newChunk(TextArena& arena, size_t size) {
  char* chunk = static_cast<char*>(std::malloc(size));
  if (!chunk) return nullptr;
  arena.chunks.push_back(chunk);
  arena.sizes.push_back(size);
  return chunk;
}

}  // namespace

char* reserveRoom(TextArena& arena, size_t bytes) {
  if (bytes <= arena.freeRoom) return arena.free;
  char* chunk = newChunk(arena, bytes > kChunkSize ? bytes : kChunkSize);
  if (!chunk) return nullptr;
  arena.free = chunk;
  arena.freeRoom = bytes > kChunkSize ? bytes : kChunkSize;
  return chunk;
}

char* takeRoom(TextArena& arena, size_t bytes) {
  // A joined long line may be larger than a chunk: it gets a chunk of its
  // own, and the free end of the last chunk stays in use.
  if (bytes > kChunkSize) return newChunk(arena, bytes);
  char* room = reserveRoom(arena, bytes);
  if (!room) return nullptr;
  arena.free += bytes;
  arena.freeRoom -= bytes;
  return room;
}

void freeArena(TextArena& arena) {
  for (char* chunk : arena.chunks) std::free(chunk);
  arena.chunks.clear();
  arena.chunks.shrink_to_fit();
  arena.sizes.clear();
  arena.sizes.shrink_to_fit();
  arena.free = nullptr;
  arena.freeRoom = 0;
}

void adoptChunks(TextArena& into, TextArena& from) {
  into.chunks.insert(into.chunks.end(), from.chunks.begin(), from.chunks.end());
  into.sizes.insert(into.sizes.end(), from.sizes.begin(), from.sizes.end());
  from.chunks.clear();
  from.sizes.clear();
  from.free = nullptr;
  from.freeRoom = 0;
}

void replaceArena(TextArena& old, TextArena& fresh) {
  freeArena(old);
  old.chunks.swap(fresh.chunks);
  old.sizes.swap(fresh.sizes);
  old.free = fresh.free;
  old.freeRoom = fresh.freeRoom;
  fresh.free = nullptr;
  fresh.freeRoom = 0;
}

int32_t chunkHolding(const TextArena& arena, const char* room, int32_t hint) {
  auto holds = [&](size_t i) {
    const char* chunk = arena.chunks[i];
    return chunk && room >= chunk && room < chunk + arena.sizes[i];
  };
  if (hint >= 0 && size_t(hint) < arena.chunks.size() && holds(size_t(hint))) return hint;
  for (size_t i = 0; i < arena.chunks.size(); i++)
    if (holds(i)) return int32_t(i);
  return -1;
}

void freeChunk(TextArena& arena, int32_t index) {
  std::free(arena.chunks[size_t(index)]);
  arena.chunks[size_t(index)] = nullptr;
}
