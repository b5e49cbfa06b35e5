// Room for the stored lines of the text: large chunks that never move once
// handed out, so a line's pointer stays valid until the whole arena is freed.
// A line that is replaced gets new room; the old room waits for the reset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct TextArena {
  std::vector<char*> chunks;  // nullptr where a chunk was freed early
  std::vector<size_t> sizes;
  char* free = nullptr;  // the unused end of the last chunk
  size_t freeRoom = 0;
};

// Room for bytes bytes, nullptr when memory runs out. reserveRoom only looks:
// the next takeRoom of at most that many bytes starts at the same place.
char* reserveRoom(TextArena& arena, size_t bytes);
char* takeRoom(TextArena& arena, size_t bytes);

// Frees every chunk; no pointer into the arena may be used afterwards.
void freeArena(TextArena& arena);

// The index of the chunk that holds room, -1 for none; hint is where to look first.
int32_t chunkHolding(const TextArena& arena, const char* room, int32_t hint);

// Frees one chunk before the others, when nothing of it is used any more.
void freeChunk(TextArena& arena, int32_t index);

// Moves every chunk of from into into, whose free end stays; from is left empty.
void adoptChunks(TextArena& into, TextArena& from);

// Frees old and gives it fresh's chunks; fresh is left empty.
void replaceArena(TextArena& old, TextArena& fresh);
