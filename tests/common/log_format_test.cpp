/*
 * Checks the one-line descriptions of notes and notebooks used in log messages, including the
 * parts that appear only in some states.
 */
#include <gtest/gtest.h>

#include "common/log_format.h"

namespace larkbox {
namespace {

TEST(LogFormat, NotesAndNotebooks) {
    evernote::edam::Note note;
    note.__set_title("Shopping");
    note.__set_guid("guid-1");
    note.__set_notebookGuid("guid-2");
    // Without the active flag set, the note counts as deleted; setting it removes the mark.
    EXPECT_EQ(log_format_note(note), "'Shopping' [guid-1], notebook_id [guid-2], DELETED");
    note.__set_active(true);
    EXPECT_EQ(log_format_note(note), "'Shopping' [guid-1], notebook_id [guid-2]");

    evernote::edam::Notebook notebook;
    notebook.__set_name("Work");
    notebook.__set_guid("g");
    EXPECT_EQ(log_format_notebook(notebook), "'Work' [g]");
    notebook.__set_stack("Office");
    EXPECT_EQ(log_format_notebook(notebook), "'Work' [g], stack 'Office'");
}

}  // namespace
}  // namespace larkbox
