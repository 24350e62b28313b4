#pragma once
// The application icon of each edition: a spectrum with its peak on a tile of the edition's colour, with the
// edition's letter. Drawn at run time, so the programs need no image files beside them.
#include <QIcon>

#include "core/edition.h"

namespace zelk::workstation::ui {

QIcon EditionIcon(const core::TEdition& edition);

} // namespace zelk::workstation::ui
