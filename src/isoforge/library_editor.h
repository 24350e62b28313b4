#pragma once
// The library editor's logic: the open library as rows of the file, the nuclide shown, every edit, add and
// kill command, and the open, save and close decisions. The window turns the operator's actions into these
// calls and shows what they give back; questions and messages go through the prompts.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "isoforge/library_rows.h"
#include "platform/prompts.h"
#include "platform/result.h"
#include "platform/sound.h"

namespace zelk::isoforge {

// Energy and yield fields of the add windows accept 0 to this.
inline constexpr double kMaxLineValue = 1000000;
inline constexpr const char* kProgramTitle = "ZELK Library Editor";
inline constexpr const char* kHalfLifeUnits[] = {"seconds", "minutes", "hours", "days", "years"};

inline constexpr const char* kNotSavedQuestion = "Changes made to the library have not been saved.  Save them now?";
inline constexpr const char* kNotANumberMessage = "Value must be a number!";
inline constexpr const char* kPrimaryEnableMessage = "Line must be enabled to set as primary.";
inline constexpr const char* kSecondaryEnableMessage = "Line must be enabled to set as secondary.";
inline constexpr const char* kAddEnergyMessage =
    "Energy and Yield must contain non-zero positive numbers to add to library!";
inline constexpr const char* kAddIsotopeMessage = "Isotope Abbreviation, Element Name, Half Life (and Units), Energy "
                                                  "and Yield must be filled out to add to library!";
inline constexpr const char* kDuplicateIsotopeMessage = "There is already an isotope with this abbreviation.  You "
                                                        "should either change the isotope abbreviation or edit the "
                                                        "existing one.";
inline constexpr const char* kOnlyEnergyMessage = "This is the only energy associated with this nuclide.  To delete, "
                                                  "use the ''Kill Isotope'' button instead.";

// The columns of the lines grid.
enum class TLineColumn { Isotope = 0, Use, Primary, Secondary, Energy, Yield, Comments };
inline constexpr const char* kLineColumnTitles[] = {"Isotope",      "Use",       "Pri.",    "Sec.",
                                                    "Energy (keV)", "Yield (%)", "Comments"};

// One line of the displayed nuclide (row k >= 1 of the grid = table row NuclideRowIndex + k).
struct TEditorLine {
  std::string Name;
  bool Use = false;
  bool Primary = false;
  bool Secondary = false;
  std::string Energy;
  std::string Yield;
  std::string Comments;
  bool operator==(const TEditorLine&) const = default;
};

// One entry of the nuclide selector: "*" + name for an enabled nuclide, the name for a disabled one.
struct TSelectorEntry {
  std::string Text;
  int Row = 0; // the table row of its nuclide row
};

struct TNewIsotope {
  std::string Abbreviation;
  std::string Element;
  std::string HalfLife;
  std::string Unit;
  std::string Energy;
  std::string Yield;
  std::string Comments;
};

enum class TAddIsotopeResult { Added, Incomplete, Duplicate };

class TLibraryEditor {
public:
  TLibraryEditor(platform::Prompts& prompts, platform::Sound& sound, std::filesystem::path libraryFolder);

  // --- files -------------------------------------------------------------------------------------
  // "&Open Lib.": over unsaved changes asks the close question first, then the file dialog. True when a
  // library was opened.
  bool Open();
  // Reads the file into a temporary and takes it only when the read succeeded; on failure the message is
  // shown and the library on screen stays. Bad rows are listed once.
  Status OpenFile(const std::filesystem::path& path);
  // Takes rows already read as the open library, unchanged; the bad rows are listed once.
  void OpenRows(TLibraryRows library, std::filesystem::path path);
  // "&Save Lib.": the save dialog proposes the current path. True only when the file was written.
  bool Save();
  // Writes the rows to the path; on success the path becomes it and LibraryModified is cleared. On failure
  // the message is shown and nothing changes.
  Status SaveAs(const std::filesystem::path& path);
  // "&Close"/"&Cancel", "Exit", the close box: true when the program may end. Unsaved changes ask the
  // question; "Yes" with a failed or cancelled save keeps the program open.
  bool MayClose();

  // --- state -------------------------------------------------------------------------------------
  bool IsOpen() const { return open_; }
  bool LibraryModified() const { return modified_; }
  const std::filesystem::path& Path() const { return path_; }
  const std::vector<TRow>& RawTable() const { return rows_; }
  const std::vector<TSelectorEntry>& Selector() const { return selector_; }
  int SelectedIndex() const { return selected_; }
  // A nuclide is shown: the line controls are usable.
  bool HasNuclide() const { return selected_ >= 0; }
  int NuclideRowIndex() const { return HasNuclide() ? selector_[static_cast<size_t>(selected_)].Row : -1; }
  std::string NuclideName() const;
  std::vector<TEditorLine> Lines() const;
  bool NuclideEnabled() const;
  std::string Element() const;
  std::string HalfLife() const;
  // The unit when it is one of the five unit words, else "".
  std::string HalfLifeUnit() const;

  // --- edits -------------------------------------------------------------------------------------
  void Select(int index);
  void SetNuclideEnabled(bool enabled);
  void SetElement(const std::string& text);
  void SetHalfLife(const std::string& text);
  void SetHalfLifeUnit(const std::string& text);
  // The operator moved between cells of the lines grid or of the raw view.
  void CellMoved();
  // Line k from 1.
  void SetLineUse(int k, bool use);
  void SetPrimary(int k);
  void SetSecondary(int k);
  // Leaving an edited cell. Energy and yield must be numbers (a decimal comma is stored as '.'); a refused
  // text beeps, shows the message, keeps the old value and returns false. A taken edit reorders the lines
  // by energy. The isotope column is not edited here: the name ties the line to its nuclide.
  bool EditCell(int k, TLineColumn column, const std::string& text);
  // The grid's insert-row key: a disabled, unmarked line at k (1 .. count + 1).
  void InsertLine(int k);
  // The grid's delete-row key.
  void DeleteLine(int k);
  // A cell of the raw view (row 0 is the header line; field 1..7).
  void EditRawCell(int row, int field, const std::string& text);

  // --- commands ----------------------------------------------------------------------------------
  // "Add Energy": false (after the message) when energy or yield is missing, zero or not a number.
  bool AddEnergy(const std::string& energy, const std::string& yield, const std::string& comments);
  TAddIsotopeResult AddIsotope(const TNewIsotope& isotope);
  // "Kill Energy" of line k, "Kill Isotope" of the shown nuclide: true when something was deleted.
  bool KillEnergy(int k);
  bool KillIsotope();

private:
  // Rows of the shown block after its nuclide row: NuclideRowIndex + 1 .. end (exclusive).
  int BlockEnd() const;
  int LineRow(int k) const; // -1 when k is not a line of the block
  void RebuildSelector();
  void SelectRow(int row);
  void SortBlock();
  bool AskToSaveChanges();
  void SetMark(int k, int field, const char* message);

  platform::Prompts& prompts_;
  platform::Sound& sound_;
  std::filesystem::path libraryFolder_;
  std::vector<TRow> rows_;
  std::filesystem::path path_;
  bool open_ = false;
  bool modified_ = false;
  std::vector<TSelectorEntry> selector_;
  int selected_ = -1;
};

// The text typed into an energy, yield or half-life field as it is stored: blanks trimmed, a decimal comma
// made '.'; nothing when it is not a number.
std::optional<std::string> NumberAsStored(const std::string& text);

// "\Library\" of the data root, created when missing; a failure carries the folder's path.
Result<std::filesystem::path> EnsureLibraryFolder(const std::filesystem::path& dataRoot);

// The about window's version line: "Interface Version " + major.minor.release.build.
std::string InterfaceVersionLine();

} // namespace zelk::isoforge
