/*
 * Edits a library held as rows, asking the user through prompts_ and beeping on bad input through
 * sound_. Row 0 is a header. Each nuclide is a block: a row whose field 2 is "11" (enabled) or
 * "10" (disabled), then its line rows with the same name in field 1. selector_ lists the nuclide
 * rows with their row indices, and selected_ indexes it (-1 for none). Edits that add or remove
 * rows call RebuildSelector, and edits set modified_, which Open and MayClose check before unsaved
 * work is given up.
 */
#include "isoforge/library_editor.h"

#include <algorithm>
#include <system_error>

#include "core/version.h"
#include "files/number_format.h"

namespace zelk::isoforge {
namespace {

constexpr const char* kFilter = "ZELK Library Files (*.lib)";
constexpr const char* kSuffix = "lib";

bool IsNuclideUse(const std::string& use) { return use == "11" || use == "10"; }

bool IsUnitWord(const std::string& text) {
  return std::any_of(std::begin(kHalfLifeUnits), std::end(kHalfLifeUnits),
                     [&](const char* unit) { return text == unit; });
}

std::string Trimmed(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ')
    ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ')
    --end;
  return text.substr(begin, end - begin);
}

// A stored number above zero and, for energies and yields, at most the fields' 1000000.
std::optional<std::string> PositiveNumber(const std::string& text, double maximum = kMaxLineValue) {
  auto stored = NumberAsStored(text);
  if (!stored)
    return std::nullopt;
  const auto value = files::ParseReal(*stored);
  // The negated test also rejects NaN, and zero is refused.
  if (!value || !(*value > 0) || *value > maximum)
    return std::nullopt;
  return stored;
}

} // namespace

// Trims, then turns a single comma into the decimal point when there is no '.', so " 1,5 " becomes
// "1.5". IsPlainNumber then decides, and the text returned is what the library stores.
std::optional<std::string> NumberAsStored(const std::string& text) {
  std::string stored = Trimmed(text);
  const size_t comma = stored.find(',');
  if (comma != std::string::npos && stored.find(',', comma + 1) == std::string::npos &&
      stored.find('.') == std::string::npos)
    stored[comma] = '.';
  if (!IsPlainNumber(stored))
    return std::nullopt;
  return stored;
}

// The create error is ignored; only whether the folder exists afterwards counts. A failure carries
// the folder path as its message.
Result<std::filesystem::path> EnsureLibraryFolder(const std::filesystem::path& dataRoot) {
  const auto folder = dataRoot / "Library";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!std::filesystem::is_directory(folder, ec))
    return Result<std::filesystem::path>::Failure(folder.string());
  return folder;
}

std::string InterfaceVersionLine() {
  return "Interface Version " + std::to_string(core::kVersionMajor) + "." + std::to_string(core::kVersionMinor) +
         "." + std::to_string(core::kVersionRelease) + "." + std::to_string(core::kVersionBuild);
}

TLibraryEditor::TLibraryEditor(platform::Prompts& prompts, platform::Sound& sound,
                               std::filesystem::path libraryFolder)
    : prompts_(prompts), sound_(sound), libraryFolder_(std::move(libraryFolder)) {}

// --- files ---------------------------------------------------------------------------------------

bool TLibraryEditor::AskToSaveChanges() {
  // Yes succeeds only if the save does, so a cancelled save dialog counts as no. No lets the
  // caller go on without saving.
  switch (prompts_.Ask(kNotSavedQuestion, platform::PromptButtons::YesNo)) {
  case platform::PromptAnswer::Yes:
    return Save();
  case platform::PromptAnswer::No:
    return true;
  default: // the box was closed without an answer: nothing is given up
    return false;
  }
}

// False when the user keeps unsaved work, cancels the dialog or the file cannot be read.
bool TLibraryEditor::Open() {
  if (modified_ && !AskToSaveChanges())
    return false;
  platform::FileDialogRequest request;
  request.Title = "Open Library";
  request.Filter = kFilter;
  request.DefaultSuffix = kSuffix;
  request.Folder = libraryFolder_.string();
  const auto file = prompts_.ChooseFile(request);
  if (!file)
    return false;
  return OpenFile(*file).Ok;
}

Status TLibraryEditor::OpenFile(const std::filesystem::path& path) {
  auto read = ReadLibraryRowsFile(path);
  if (!read) {
    prompts_.Message(read.Message(), platform::PromptIcon::Error);
    return read.ToStatus();
  }
  OpenRows(std::move(read.Value()), path);
  return Status::Success();
}

// Replaces the whole state and selects the first nuclide. The bad-rows warning comes after the
// load, which still succeeds.
void TLibraryEditor::OpenRows(TLibraryRows library, std::filesystem::path path) {
  rows_ = std::move(library.Rows);
  path_ = std::move(path);
  open_ = true;
  modified_ = false;
  RebuildSelector();
  selected_ = selector_.empty() ? -1 : 0;
  if (!library.BadRows.empty())
    prompts_.Message(BadRowsMessage(path_.string(), library.BadRows), platform::PromptIcon::Warning);
}

// Always asks for a path, starting at the current file when there is one.
bool TLibraryEditor::Save() {
  if (!open_)
    return false;
  platform::FileDialogRequest request;
  request.Save = true;
  request.Title = "Save Library";
  request.Filter = kFilter;
  request.DefaultSuffix = kSuffix;
  request.Folder = path_.empty() ? libraryFolder_.string() : path_.string();
  const auto file = prompts_.ChooseFile(request);
  if (!file)
    return false;
  return SaveAs(*file).Ok;
}

// On failure, path_ and modified_ stay as they were.
Status TLibraryEditor::SaveAs(const std::filesystem::path& path) {
  const Status written = WriteLibraryRowsFile(path, rows_);
  if (!written) {
    prompts_.Message(written.Message, platform::PromptIcon::Error);
    return written;
  }
  path_ = path;
  modified_ = false;
  return written;
}

bool TLibraryEditor::MayClose() { return !modified_ || AskToSaveChanges(); }

// --- state ---------------------------------------------------------------------------------------

void TLibraryEditor::RebuildSelector() {
  selector_.clear();
  // Starts at row 1 to skip the header. Rows shorter than kFieldCount are never nuclides, and
  // enabled ones get a leading "*".
  for (size_t r = 1; r < rows_.size(); ++r) {
    const TRow& row = rows_[r];
    if (row.size() < kFieldCount || !IsNuclideUse(row[1]))
      continue;
    selector_.push_back({(row[1] == "11" ? "*" : "") + row[0], static_cast<int>(r)});
  }
  // Clamps the selection after the list shrinks; it becomes -1 when no nuclide is left.
  if (selected_ >= static_cast<int>(selector_.size()))
    selected_ = static_cast<int>(selector_.size()) - 1;
}

// When no nuclide starts at row, the selection is unchanged.
void TLibraryEditor::SelectRow(int row) {
  for (size_t i = 0; i < selector_.size(); ++i) {
    if (selector_[i].Row == row)
      selected_ = static_cast<int>(i);
  }
}

std::string TLibraryEditor::NuclideName() const {
  return HasNuclide() ? FieldOf(rows_[static_cast<size_t>(NuclideRowIndex())], 1) : std::string();
}

// Gives one past the block's last line. The scan stops at a row with another name or at the next
// nuclide row.
int TLibraryEditor::BlockEnd() const {
  if (!HasNuclide())
    return -1;
  const std::string name = NuclideName();
  size_t r = static_cast<size_t>(NuclideRowIndex()) + 1;
  while (r < rows_.size() && FieldOf(rows_[r], 1) == name && !IsNuclideUse(FieldOf(rows_[r], 2)))
    ++r;
  return static_cast<int>(r);
}

int TLibraryEditor::LineRow(int k) const {
  if (!HasNuclide() || k < 1)
    return -1;
  const int row = NuclideRowIndex() + k;
  return row < BlockEnd() ? row : -1;
}

std::vector<TEditorLine> TLibraryEditor::Lines() const {
  std::vector<TEditorLine> lines;
  if (!HasNuclide())
    return lines;
  for (int r = NuclideRowIndex() + 1; r < BlockEnd(); ++r) {
    const TRow& row = rows_[static_cast<size_t>(r)];
    // Fields map as name, use/primary/secondary as "1" flags, energy, yield, comments.
    lines.push_back({FieldOf(row, 1), FieldOf(row, 2) == "1", FieldOf(row, 6) == "1", FieldOf(row, 7) == "1",
                     FieldOf(row, 4), FieldOf(row, 5), FieldOf(row, 3)});
  }
  return lines;
}

bool TLibraryEditor::NuclideEnabled() const {
  return HasNuclide() && FieldOf(rows_[static_cast<size_t>(NuclideRowIndex())], 2) == "11";
}

std::string TLibraryEditor::Element() const {
  return HasNuclide() ? FieldOf(rows_[static_cast<size_t>(NuclideRowIndex())], 5) : std::string();
}

std::string TLibraryEditor::HalfLife() const {
  return HasNuclide() ? FieldOf(rows_[static_cast<size_t>(NuclideRowIndex())], 3) : std::string();
}

std::string TLibraryEditor::HalfLifeUnit() const {
  const std::string unit = HasNuclide() ? FieldOf(rows_[static_cast<size_t>(NuclideRowIndex())], 4) : std::string();
  // A stored unit that is not in kHalfLifeUnits reads as empty.
  return IsUnitWord(unit) ? unit : std::string();
}

// --- edits ---------------------------------------------------------------------------------------

void TLibraryEditor::Select(int index) {
  // An index out of range falls back to the first entry, or to -1 when the list is empty.
  selected_ = index >= 0 && index < static_cast<int>(selector_.size()) ? index : (selector_.empty() ? -1 : 0);
}

void TLibraryEditor::SetNuclideEnabled(bool enabled) {
  if (!HasNuclide())
    return;
  TRow& row = rows_[static_cast<size_t>(NuclideRowIndex())];
  const std::string use = enabled ? "11" : "10";
  if (FieldOf(row, 2) == use)
    return;
  SetFieldOf(row, 2, use);
  // The text is changed in place because no row index moves.
  selector_[static_cast<size_t>(selected_)].Text = (enabled ? "*" : "") + FieldOf(row, 1);
  modified_ = true;
}

void TLibraryEditor::SetElement(const std::string& text) {
  if (!HasNuclide() || Element() == text)
    return;
  SetFieldOf(rows_[static_cast<size_t>(NuclideRowIndex())], 5, text);
  modified_ = true;
}

void TLibraryEditor::SetHalfLife(const std::string& text) {
  if (!HasNuclide())
    return;
  // A readable number is stored normalized; anything else is stored as typed.
  const std::string stored = NumberAsStored(text).value_or(text);
  if (HalfLife() == stored)
    return;
  SetFieldOf(rows_[static_cast<size_t>(NuclideRowIndex())], 3, stored);
  modified_ = true;
}

void TLibraryEditor::SetHalfLifeUnit(const std::string& text) {
  if (!HasNuclide() || FieldOf(rows_[static_cast<size_t>(NuclideRowIndex())], 4) == text)
    return;
  SetFieldOf(rows_[static_cast<size_t>(NuclideRowIndex())], 4, text);
  modified_ = true;
}

void TLibraryEditor::CellMoved() {
  if (open_)
    modified_ = true;
}

void TLibraryEditor::SetLineUse(int k, bool use) {
  const int row = LineRow(k);
  if (row < 0)
    return;
  SetFieldOf(rows_[static_cast<size_t>(row)], 2, use ? "1" : "0");
  modified_ = true;
}

// Gives the mark in field to line k alone and clears it on the block's other lines. An unused
// target line is switched on, with message telling the user.
void TLibraryEditor::SetMark(int k, int field, const char* message) {
  const int target = LineRow(k);
  if (target < 0)
    return;
  for (int r = NuclideRowIndex() + 1; r < BlockEnd(); ++r) {
    TRow& row = rows_[static_cast<size_t>(r)];
    if (r == target)
      SetFieldOf(row, field, "1");
    else if (FieldOf(row, field) == "1")
      SetFieldOf(row, field, "0");
  }
  TRow& row = rows_[static_cast<size_t>(target)];
  if (FieldOf(row, 2) != "1") {
    prompts_.Message(message, platform::PromptIcon::Information);
    SetFieldOf(row, 2, "1");
  }
  modified_ = true;
}

void TLibraryEditor::SetPrimary(int k) { SetMark(k, 6, kPrimaryEnableMessage); }
void TLibraryEditor::SetSecondary(int k) { SetMark(k, 7, kSecondaryEnableMessage); }

void TLibraryEditor::SortBlock() {
  if (!HasNuclide())
    return;
  // Only the lines move, never the nuclide row, and equal energies keep their order. Callers set
  // modified_.
  auto first = rows_.begin() + NuclideRowIndex() + 1;
  auto last = rows_.begin() + BlockEnd();
  // Lines without a readable energy keep their order after the others.
  std::stable_sort(first, last, [](const TRow& a, const TRow& b) {
    const auto ea = files::ParseReal(FieldOf(a, 4));
    const auto eb = files::ParseReal(FieldOf(b, 4));
    // True only when a parses and b does not, which keeps the ordering strict.
    if (!ea || !eb)
      return ea.has_value() && !eb.has_value();
    return *ea < *eb;
  });
}

bool TLibraryEditor::EditCell(int k, TLineColumn column, const std::string& text) {
  const int row = LineRow(k);
  if (row < 0)
    return false;
  int field = 0;
  std::string stored = text;
  // Energy and yield must be numbers; otherwise the user gets a beep and a warning and nothing
  // changes. Comments are stored as typed, and other columns are refused.
  switch (column) {
  case TLineColumn::Energy:
  case TLineColumn::Yield: {
    auto number = NumberAsStored(text);
    if (!number) {
      sound_.Beep();
      prompts_.Message(kNotANumberMessage, platform::PromptIcon::Warning);
      return false;
    }
    stored = *number;
    field = column == TLineColumn::Energy ? 4 : 5;
    break;
  }
  case TLineColumn::Comments:
    field = 3;
    break;
  default:
    return false;
  }
  SetFieldOf(rows_[static_cast<size_t>(row)], field, stored);
  // Sorting may move the edited line, so afterwards k may name a different line.
  SortBlock();
  modified_ = true;
  return true;
}

void TLibraryEditor::InsertLine(int k) {
  // k may be one past the last line, which appends to the block. The new row has the nuclide's
  // name and use "0", so BlockEnd still counts it.
  if (!HasNuclide() || k < 1 || NuclideRowIndex() + k > BlockEnd())
    return;
  rows_.insert(rows_.begin() + NuclideRowIndex() + k, TRow{NuclideName(), "0", "", "", "", "0", "0"});
  // Later nuclide rows shift down, so their selector indices are rebuilt.
  RebuildSelector();
  modified_ = true;
}

void TLibraryEditor::DeleteLine(int k) {
  const int row = LineRow(k);
  if (row < 0)
    return;
  rows_.erase(rows_.begin() + row);
  RebuildSelector();
  modified_ = true;
}

void TLibraryEditor::EditRawCell(int row, int field, const std::string& text) {
  // field is 1-based. Changing a name or use can make or unmake a nuclide, hence the rebuild.
  if (row < 0 || row >= static_cast<int>(rows_.size()) || field < 1 || field > kFieldCount)
    return;
  TRow& cells = rows_[static_cast<size_t>(row)];
  if (FieldOf(cells, field) == text)
    return;
  SetFieldOf(cells, field, text);
  RebuildSelector();
  if (selected_ < 0 && !selector_.empty())
    selected_ = 0;
  modified_ = true;
}

// --- commands ------------------------------------------------------------------------------------

bool TLibraryEditor::AddEnergy(const std::string& energy, const std::string& yield, const std::string& comments) {
  if (!HasNuclide())
    return false;
  // Both values must be above zero and at most kMaxLineValue. The line goes right after the
  // nuclide row, and the sort puts it in energy order.
  const auto e = PositiveNumber(energy);
  const auto y = PositiveNumber(yield);
  if (!e || !y) {
    prompts_.Message(kAddEnergyMessage, platform::PromptIcon::Warning);
    return false;
  }
  rows_.insert(rows_.begin() + NuclideRowIndex() + 1, TRow{NuclideName(), "0", comments, *e, *y, "0", "0"});
  SortBlock();
  RebuildSelector();
  modified_ = true;
  return true;
}

TAddIsotopeResult TLibraryEditor::AddIsotope(const TNewIsotope& isotope) {
  if (!open_)
    return TAddIsotopeResult::Incomplete;
  std::string name = Trimmed(isotope.Abbreviation);
  const std::string element = Trimmed(isotope.Element);
  // The half-life has its own bound of 1e300 instead of the line maximum.
  const auto halfLife = PositiveNumber(isotope.HalfLife, 1e300);
  const auto energy = PositiveNumber(isotope.Energy);
  const auto yield = PositiveNumber(isotope.Yield);
  if (name.empty() || element.empty() || !IsUnitWord(isotope.Unit) || !halfLife || !energy || !yield) {
    prompts_.Message(kAddIsotopeMessage, platform::PromptIcon::Warning);
    return TAddIsotopeResult::Incomplete;
  }
  // Only an ASCII lower-case first letter is capitalized, and this happens before the duplicate
  // check.
  if (name[0] >= 'a' && name[0] <= 'z')
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
  // A name found in field 1 of any row is refused, including line rows and the header.
  for (size_t r = 1; r < rows_.size(); ++r) {
    if (FieldOf(rows_[r], 1) == name) {
      prompts_.Message(kDuplicateIsotopeMessage, platform::PromptIcon::Warning);
      return TAddIsotopeResult::Duplicate;
    }
  }
  if (rows_.empty())
    rows_.push_back(TRow{"Nuclide", "Use", "Comments", "Energy", "yield", "Primary", "Secondary"});
  // Blocks stay ordered by name (byte-wise) and before a closing "Eff" block.
  const size_t last = rows_.size() - 1; // rows 1 .. last; none when the file has only its header
  size_t at = rows_.size();
  // at moves back to the first row of a trailing run of "Eff" rows. With only the header, last is
  // 0 and the loop does not run.
  for (size_t r = last; r >= 1 && FieldOf(rows_[r], 1) == "Eff"; --r)
    at = r; // before a closing "Eff" block when no other place is found
  // A name before the first block goes to row 1. Otherwise the new block goes after the first
  // non-"Eff" row whose name is smaller while the next row's name is larger, is "Eff" or is
  // absent. With Am, Co and Eff blocks, "Ba" lands after the Am rows and "Cs" after the Co rows.
  if (last < 1 || name < FieldOf(rows_[1], 1)) {
    at = 1;
  } else {
    for (size_t q = 1; q <= last; ++q) {
      // The rows of the "Eff" block itself never take a nuclide after them.
      if (!(FieldOf(rows_[q], 1) < name) || FieldOf(rows_[q], 1) == "Eff")
        continue;
      if (q == last || FieldOf(rows_[q + 1], 1) > name || FieldOf(rows_[q + 1], 1) == "Eff") {
        at = q + 1;
        break;
      }
    }
  }
  // The new nuclide starts disabled ("10"), with one used line marked primary and secondary.
  rows_.insert(rows_.begin() + static_cast<long>(at),
               {TRow{name, "10", *halfLife, isotope.Unit, element, "0", "0"},
                TRow{name, "1", isotope.Comments, *energy, *yield, "1", "1"}});
  RebuildSelector();
  // at is the new nuclide row, so this selects it.
  SelectRow(static_cast<int>(at));
  modified_ = true;
  return TAddIsotopeResult::Added;
}

bool TLibraryEditor::KillEnergy(int k) {
  const int row = LineRow(k);
  if (row < 0)
    return false;
  const TRow& line = rows_[static_cast<size_t>(row)];
  const std::string question = "This will permanantly delete the " + NuclideName() + " line at " + FieldOf(line, 4) +
                               " keV from the library.  Are you sure you want to do this?";
  if (prompts_.Ask(question, platform::PromptButtons::YesNo) != platform::PromptAnswer::Yes)
    return false;
  // The user confirms first; then removing the block's only line is refused.
  const int count = BlockEnd() - NuclideRowIndex() - 1;
  if (count <= 1) {
    prompts_.Message(kOnlyEnergyMessage, platform::PromptIcon::Information);
    return false;
  }
  // A primary or secondary mark passes to the next line, or to the previous one for the last line.
  const int heir = k < count ? row + 1 : row - 1;
  for (int field : {6, 7}) {
    if (FieldOf(rows_[static_cast<size_t>(row)], field) == "1") {
      SetFieldOf(rows_[static_cast<size_t>(heir)], field, "1");
      SetFieldOf(rows_[static_cast<size_t>(heir)], 2, "1");
    }
  }
  rows_.erase(rows_.begin() + row);
  RebuildSelector();
  modified_ = true;
  return true;
}

bool TLibraryEditor::KillIsotope() {
  if (!HasNuclide())
    return false;
  const std::string question = "This will permanantly delete " + NuclideName() +
                               " from the library, including all radiation data.  Are you sure you want to do this?";
  if (prompts_.Ask(question, platform::PromptButtons::YesNo) != platform::PromptAnswer::Yes)
    return false;
  // Keeps the list position, so the next nuclide becomes selected, or the last one when the
  // removed nuclide was last.
  const int index = selected_;
  rows_.erase(rows_.begin() + NuclideRowIndex(), rows_.begin() + BlockEnd());
  RebuildSelector();
  selected_ = selector_.empty() ? -1 : std::min(index, static_cast<int>(selector_.size()) - 1);
  modified_ = true;
  return true;
}

} // namespace zelk::isoforge
