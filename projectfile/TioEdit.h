// Editing a TIO list in place, in a buffer with spare room.
//
// list is the first byte of a list held in a buffer of capacity bytes. A
// setter replaces the first item of the tag (or name): in place when the new
// item takes as many bytes, else moving the rest of the list up or down to
// make it fit, so that it stays the first of its tag. A tag or name not in
// the list is appended before the end byte. Each returns the new list length including its end
// byte, or -1, with the list unchanged, when the list in the buffer is
// damaged or the result would not fit in capacity.
#pragma once

#include "projectfile/Tio.h"

long SetTioInt(unsigned char* list, size_t capacity, int tag, int32_t value);
long SetTioDouble(unsigned char* list, size_t capacity, int tag, double value);
long SetTioString(unsigned char* list, size_t capacity, int tag, const char* text);
long SetTioBlob(unsigned char* list, size_t capacity, int tag, const void* bytes, size_t count);

long SetTioNamedInt(unsigned char* list, size_t capacity, const char* name, int32_t value);
long SetTioNamedDouble(unsigned char* list, size_t capacity, const char* name, double value);
long SetTioNamedDateTime(unsigned char* list, size_t capacity, const char* name, double value);
long SetTioNamedFlag(unsigned char* list, size_t capacity, const char* name, bool value);
long SetTioNamedString(unsigned char* list, size_t capacity, const char* name, const char* text);
long SetTioNamedBlob(unsigned char* list, size_t capacity, const char* name, const void* bytes,
                     size_t count);

// Remove the first item of the tag, or the first named item of types 1 to 5
// with the name, moving the rest of the list down. Returns the new length
// (the old one when nothing matched), or -1 for a damaged list.
long DeleteTioItem(unsigned char* list, size_t capacity, int tag);
long DeleteTioNamedItem(unsigned char* list, size_t capacity, const char* name);
