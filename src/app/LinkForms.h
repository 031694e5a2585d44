// Turns a picture's links into the five forms the user copies: direct, page, HTML, BBCode, linked BBCode.
#pragma once

#include "service/ImageInfo.h"

#include <QString>

// The five forms of a picture's link that the user can copy.
enum class LinkForm { Direct, Page, Html, BBCode, LinkedBBCode };

// The text of a form; siteHost is the product web site's host, named in the HTML title. Links are used as
// they are: nothing is escaped or checked.
QString linkText(LinkForm form, const ImageLinks &links, const QString &siteHost);
