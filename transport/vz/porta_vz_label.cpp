#include "transport/vz/porta_vz_label.h"

#include "transport/vz/porta_vz_text.h"

namespace portaqx {

namespace {

// A field's characters as element text: the characters XML reserves are
// written as entities; anything else, and so every numeric field, stays as
// it is.
std::string Escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> OpenLabelDocument() { return {"<scaledata>", "<article_specific_labels>"}; }

void CloseLabelDocument(std::vector<std::string>& document) {
  document.emplace_back("</article_specific_labels>");
  document.emplace_back("</scaledata>");
}

bool HasLabelEntries(const std::vector<std::string>& document) { return document.size() >= 3; }

void AppendLabelEntry(std::string_view record, std::vector<std::string>& document) {
  document.emplace_back("<article_specific_label mode=\"write\">");
  document.push_back("<department_no>" + Escaped(Range(record, 11, 14)) + "</department_no>");
  document.push_back("<plu_no>" + Escaped(Range(record, 17, 22)) + "</plu_no>");
  const std::string temperature = Range(record, 61, 65);
  if (temperature != "00000") {  // a record too short to hold it counts as having one
    document.push_back("<storage_temperature>" + Escaped(temperature) + "</storage_temperature>");
    document.emplace_back("<advertising_text_no>1</advertising_text_no>");
  }
  document.push_back("<best_before_date_offset>" + Escaped(Range(record, 69, 71)) + "</best_before_date_offset>");
  document.emplace_back("</article_specific_label>");
}

}  // namespace portaqx
