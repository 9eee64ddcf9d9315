// The article-specific label document ("brovikxml.in"): one entry per
// article label record sent to the VZ scales during the run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace portaqx {

// A new document holds its two opening lines.
std::vector<std::string> OpenLabelDocument();
// Appends the two closing lines.
void CloseLabelDocument(std::vector<std::string>& document);
// True when the document holds at least one entry besides its opening lines.
bool HasLabelEntries(const std::vector<std::string>& document);

// Appends the entry of one article label record (as kept for the batch
// file). Values are copied character for character, except that "&", "<",
// ">" and quotes are written as entities; a field that the line does not
// hold gives the characters it has.
void AppendLabelEntry(std::string_view record, std::vector<std::string>& document);

}  // namespace portaqx
