/*
 * Compares FileUri with a table of paths, base folders and expected URIs, with separate rows for
 * Windows. Letters, digits and -._~ stay as they are, separators come out as slashes, and other
 * bytes of a name become %XX with upper-case hex digits.
 */
#include "app/FileUri.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FileUriTest, EncodesEveryByteButUnreservedOnesAndResolvesRelativePaths) {
  const struct {
    std::string Path;
    // Completes a path that is not absolute: "x" under "/base/" gives /base/x, without a doubled
    // slash.
    std::string Base;
    std::string Uri;
  } cases[] = {
#if defined(_WIN32)
    {"C:\\Data\\a b.txt", "D:\\base", "file:///C:/Data/a%20b.txt"},
    {"c:\\x", "D:\\base", "file:///c:/x"},
    {"sub\\x.txt", "D:\\base", "file:///D:/base/sub/x.txt"},
    {"sub\\x.txt", "D:\\", "file:///D:/sub/x.txt"},
    {"\\top\\x", "D:\\base", "file:///D:/top/x"},
    {"\\\\host\\share\\x y", "D:\\base", "file://host/share/x%20y"},
    {"C:\\\xC3\xA9t\xC3\xA9\\#1%", "D:\\", "file:///C:/%C3%A9t%C3%A9/%231%25"},
#else
    {"/srv/a b.txt", "/base", "file:///srv/a%20b.txt"},
    {"sub/x.txt", "/base", "file:///base/sub/x.txt"},
    {"sub/x.txt", "/", "file:///sub/x.txt"},
    {"x", "/base/", "file:///base/x"},
    {"/\xE9t\xE9", "/", "file:///%E9t%E9"},  // not UTF-8: the bytes themselves
    {"/r\xC3\xA9sum\xC3\xA9", "/", "file:///r%C3%A9sum%C3%A9"},
    {"/a?b#c%d;e:f@g", "/", "file:///a%3Fb%23c%25d%3Be%3Af%40g"},
    {"/keep-._~AZaz09", "/", "file:///keep-._~AZaz09"},
    {std::string("/nul\0x\n", 7), "/", "file:///nul%00x%0A"},
    {"/a\\b", "/", "file:///a%5Cb"},
#endif
  };
  for (const auto& c : cases) EXPECT_EQ(FileUri(c.Path, c.Base), c.Uri) << c.Path;
}

}  // namespace
