/*
 * Builds benchmark inputs on first request and keeps them in function-local statics, so returned
 * references last until exit. Walk paths are cached by file count and upper-case percentage.
 * Sampled directories are cut from the cached million-file walk, so requesting them builds that
 * too.
 */
#include "bench/BenchInputs.h"

#include <map>
#include <memory>

#include "bench/TreeShape.h"

namespace {

constexpr std::size_t kSampleSize = 4096;
constexpr std::string_view kRoot = "/tmp/rummage-bench/tree";

}  // namespace

TWalkPaths::TWalkPaths(int64_t AFiles, unsigned AUpperPercent) {
  TNameStyle style;
  style.UpperPercent = AUpperPercent;
  const TTreeShape shape(StandardTreeSpec(AFiles), style);
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  spans.reserve(static_cast<std::size_t>(AFiles));
  shape.WalkPaths(kRoot, [&](std::string_view APath) {
    // Offsets are kept because appending may reallocate the buffer; views are made only once it
    // has stopped growing.
    spans.emplace_back(FBuffer.size(), APath.size());
    FBuffer.append(APath);
  });
  FPaths.reserve(spans.size());
  for (const auto& [offset, length] : spans) FPaths.emplace_back(FBuffer.data() + offset, length);
}

const TWalkPaths& WalkPathsOf(int64_t AFiles) {
  return WalkPathsOf(AFiles, TNameStyle().UpperPercent);
}

const TWalkPaths& WalkPathsOf(int64_t AFiles, unsigned AUpperPercent) {
  static std::map<std::pair<int64_t, unsigned>, std::unique_ptr<TWalkPaths>> made;
  // A new key yields a null pointer, filled below; later insertions don't move the pointed-to
  // object.
  auto& paths = made[{AFiles, AUpperPercent}];
  if (!paths) paths = std::make_unique<TWalkPaths>(AFiles, AUpperPercent);
  return *paths;
}

const std::vector<std::string>& SampleNames(bool ANonAscii) {
  static const auto make = [](bool ANonAsciiNames) {
    TNameStyle style;
    style.NonAsciiPercent = ANonAsciiNames ? 100 : 0;
    TRandom random(ANonAsciiNames ? 2 : 1);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < kSampleSize; ++i) names.push_back(RandomName(random, true, style));
    return names;
  };
  // The first call builds both sets, whichever is asked for.
  static const std::vector<std::string> ascii = make(false);
  static const std::vector<std::string> nonAscii = make(true);
  return ANonAscii ? nonAscii : ascii;
}

const std::vector<std::string>& SampleDirectories() {
  static const std::vector<std::string> dirs = [] {
    std::vector<std::string> result;
    const TWalkPaths& paths = WalkPathsOf(1000000);
    // With 1,000,000 paths the step is 244 and the last index 4095 * 244 = 999,180; fewer than
    // 4,096 would give step 0.
    const std::size_t step = paths.Paths().size() / kSampleSize;
    for (std::size_t i = 0; i < kSampleSize; ++i) {
      const std::string_view path = paths.Paths()[i * step];
      result.emplace_back(path.substr(0, path.rfind('/')));
    }
    return result;
  }();
  return dirs;
}
