// GBK byte texts and the text operations of the handlers. Positions are 1-based and count
// bytes; a search that finds nothing yields -1.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sb::text {

int Find(std::string_view t, std::string_view s);
int FindLast(std::string_view t, std::string_view s);
// The first / last n bytes; all of t when n >= its length; empty when n <= 0.
std::string Left(std::string_view t, long long n);
std::string Right(std::string_view t, long long n);
// The pieces of t between the occurrences of s, in order (t itself when s is empty).
std::vector<std::string_view> Split(std::string_view t, std::string_view s);

}  // namespace sb::text
