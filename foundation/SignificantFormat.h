// The least-squares library's number text: FormatNumber's rules with the
// exponent form taken already above 1e6 and below 1e-6 (not 0).
#pragma once

// x into out (NUMBER_TEXT_SIZE bytes) with at most `digits` digits in a
// column of `width`; trailing zeros removed, and a point left without
// decimals too with dropPoint. Returns the end of the text.
char* FormatSignificant(double x, char* out, int digits, int width, bool dropPoint);
