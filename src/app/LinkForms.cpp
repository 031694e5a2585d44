#include "app/LinkForms.h"

QString linkText(LinkForm form, const ImageLinks &links, const QString &siteHost) {
    switch (form) {
    case LinkForm::Direct:
        return links.direct;
    case LinkForm::Page:
        return links.page;
    case LinkForm::Html:
        return QStringLiteral("<a href=\"") + links.page + QStringLiteral("\"><img src=\"") + links.direct +
               QStringLiteral("\" title=\"Uploaded by ") + siteHost + QStringLiteral("\" alt=\"\" /></a>");
    case LinkForm::BBCode:
        return QStringLiteral("[IMG]") + links.direct + QStringLiteral("[/IMG]");
    case LinkForm::LinkedBBCode:
        return QStringLiteral("[URL=") + links.page + QStringLiteral("][IMG]") + links.direct +
               QStringLiteral("[/IMG][/URL]");
    }
    return {};
}
