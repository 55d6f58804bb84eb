#pragma once
// Documents that `upload create` sends as files, by extension: constant
// data, ready before main runs.
#include <array>
#include <optional>
#include <string_view>

namespace velmora::cmd {

struct MIMEEntry {
  std::string_view ext;  // lower-case, with its leading dot
  std::string_view mime;
};

inline constexpr std::array<MIMEEntry, 14> documentMIMETypes{{
    {".csv", "text/csv"},
    {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {".htm", "text/html"},
    {".html", "text/html"},
    {".json", "application/json"},
    {".md", "text/markdown"},
    {".pdf", "application/pdf"},
    {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {".txt", "text/plain"},
    {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {".xml", "application/xml"},
    {".yaml", "text/plain"},
    {".yml", "text/plain"},
    {".zip", "application/zip"},
}};

// The MIME type of a lower-cased extension (".pdf"), if it is a document.
constexpr std::optional<std::string_view> DocumentMIMEType(std::string_view lowerExt) {
  for (const auto& e : documentMIMETypes) {
    if (e.ext == lowerExt) return e.mime;
  }
  return std::nullopt;
}

}  // namespace velmora::cmd
