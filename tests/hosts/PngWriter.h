#pragma once
// A small PNG writer for test screenshots: 8-bit RGB, one zlib stream.

#include <cstdint>
#include <string>
#include <vector>

// `rgb` holds width x height pixels of three bytes, rows top to bottom. False when the file
// could not be written.
bool writePng(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb);
