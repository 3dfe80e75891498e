#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Inputs shared by the micro-benchmarks, made once per process from the benchmark trees'
// generator (TreeShape.h), so they look like what a walk meets.

// AFiles paths of the standard tree of that size, in walk order, packed into one buffer; with
// AUpperPercent of the letters of its names upper case.
class TWalkPaths {
 public:
  TWalkPaths(int64_t AFiles, unsigned AUpperPercent);
  const std::vector<std::string_view>& Paths() const { return FPaths; }
  // The lengths of the paths, summed.
  std::size_t Bytes() const { return FBuffer.size(); }

 private:
  std::string FBuffer;                   // the paths, back to back
  std::vector<std::string_view> FPaths;  // views into FBuffer
};

// The walk-order paths of the standard tree of AFiles files, made on first use; as the trees'
// names are drawn by default (5 % of their letters upper case), or with AUpperPercent of them.
const TWalkPaths& WalkPathsOf(int64_t AFiles);
const TWalkPaths& WalkPathsOf(int64_t AFiles, unsigned AUpperPercent);

// 4,096 file names drawn like the trees' names, all ASCII or each holding one non-ASCII letter.
const std::vector<std::string>& SampleNames(bool ANonAscii);

// 4,096 directory paths of the standard million-file tree, each without a trailing "/".
const std::vector<std::string>& SampleDirectories();
