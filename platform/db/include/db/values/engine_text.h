// Texts across the component boundary: the application and the windows hold
// UTF-8, the engine and the field buffers its 8-bit code page
// (Windows-1252). These are the only conversions between the two forms in
// the dataset framework; they reuse the engine library's code page.
//
// A character the code page cannot hold becomes "?", so one application
// character is always one engine character: sizes and lengths count engine
// characters ("Ação" is 4).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vortaq::db {

std::string ToEngineText(std::string_view utf8);
std::string FromEngineText(std::string_view engineText);

// Length of a UTF-8 text in engine characters.
std::size_t EngineLength(std::string_view utf8);

}  // namespace vortaq::db
