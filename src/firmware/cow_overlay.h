// The copy-on-write overlay of a paravirtual disk: written sectors go to an
// overlay data file P, and a table file (P followed by ".table") records
// which sector lives in which 512-byte block of P. The disk image itself is
// only ever read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct COWhash {
  COWhash* next;
  uint64_t sector;  // the disk sector (512-byte units)
  uint64_t block;   // its block in the overlay data file
};

struct COWdisk {
  std::string path;   // the overlay data file P
  int32_t temporary;  // P and its table are deleted at the end
  int32_t hash_size;
  int image;         // the disk's image, opened by the disk
  int32_t restored;  // working on temporary copies of saved files ("restcow")
  int data;
  int table;
  std::vector<COWhash*> buckets;
};

constexpr uint64_t COW_NO_BLOCK = 0xFFFFFFFFFFFFFFFFull;
constexpr unsigned COW_SECTOR = 512;
// The most buckets an overlay's table may have (128 MB of chain heads).
constexpr int32_t COW_MAX_HASH_SIZE = 1 << 24;

// A new overlay for the image descriptor, or null (with a warning). mode is
// "cow", "newcow" or "restcow".
COWdisk* COWinit(int image, const char* path, int hash_size, const char* mode, int temporary);
// Whole sectors: length / 512 × 512 bytes at a multiple of 512; -1 on failure.
int64_t COWread(COWdisk* cow, uint8_t* buffer, uint64_t offset, uint64_t length);
int64_t COWwrite(COWdisk* cow, const uint8_t* buffer, uint64_t offset, uint64_t length);
// 1, or 0 on failure.
int COWsync(COWdisk* cow);
// Syncs, releases the mappings and closes the three descriptors; the caller
// releases the record.
void COWcleanup(COWdisk* cow);
// The block of a sector, or COW_NO_BLOCK.
uint64_t COW_lookup(COWdisk* cow, uint64_t sector);
// The table's text: one "sector=block" line per mapping, in bucket order.
std::string COW_table_text(COWdisk* cow);
