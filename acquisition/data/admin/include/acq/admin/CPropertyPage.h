#pragma once
// The administration pages are pages of the shell's property sheets.

#include "acq/widgets/CPropertyPage.h"

namespace admin {

using CPropertyPage = widgets::CPropertyPage;

}  // namespace admin
