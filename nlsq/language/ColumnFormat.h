// The printf format of a column of output values.
#pragma once

#include <string>

namespace WESKOlib
{
// A fixed-point format with as many decimals as the values need (at most
// 6, at most 9 digits in all), or an exponent format for very large or very
// small values.
std::string ChooseColumnFormat(const double* values, int count);
} // namespace WESKOlib
