/*
 * Checks that linkText builds each of the five link forms of one upload from its direct and page
 * addresses, with the third argument used only as the Html title text, and that empty addresses
 * leave the markup with empty slots.
 */
#include "QtPrinters.h"
#include "app/LinkForms.h"

#include <gtest/gtest.h>

namespace {

TEST(LinkForms, FiveFormsOfTheLastUpload) {
    ImageLinks links;
    links.direct = "http://i.host/ab.png";
    links.page = "http://host/ab";
    const struct {
        LinkForm form;
        QString text;
    } cases[] = {
        {LinkForm::Direct, "http://i.host/ab.png"},
        {LinkForm::Page, "http://host/ab"},
        {LinkForm::Html, "<a href=\"http://host/ab\"><img src=\"http://i.host/ab.png\" title=\"Uploaded by "
                         "shotlyn.org\" alt=\"\" /></a>"},
        {LinkForm::BBCode, "[IMG]http://i.host/ab.png[/IMG]"},
        {LinkForm::LinkedBBCode, "[URL=http://host/ab][IMG]http://i.host/ab.png[/IMG][/URL]"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(linkText(c.form, links, "shotlyn.org"), c.text);
}

// Default ImageLinks give empty direct and page addresses, so only the fixed tags of the form
// remain.
TEST(LinkForms, EmptyLinksLeaveEmptySlots) {
    EXPECT_EQ(linkText(LinkForm::LinkedBBCode, {}, "h"), "[URL=][IMG][/IMG][/URL]");
}

} // namespace
