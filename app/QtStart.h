// SPDX-License-Identifier: GPL-3.0-or-later
// What Qt needs at program start beyond the application object: its own texts in the
// system's language, and no user settings kept from one run to the next.
#pragma once

#include <QTemporaryDir>

#include <memory>

// Qt's own texts (the open dialog's title, buttons and labels, the boxes' buttons, the edit
// fields' context menu) from Qt's translations for the system locale; none for "C" or a
// language Qt has no translation for. The window's texts are literals and stay as they are.
// Call once the application object exists.
void LoadQtTranslations();

// Qt's file dialog writes its last folder, history and view mode to the user's QtProject.conf
// when it closes and reads them back when it opens. This points the user settings of this
// process at a new empty folder, removed when the returned object goes: the dialog remembers
// within one run only. Call before the first dialog opens.
[[nodiscard]] std::unique_ptr<QTemporaryDir> KeepQtSettingsForThisRun();
