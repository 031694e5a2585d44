#include "LinkForms.h"

QString LinkText(LinkForm form, const ImgurLinkData &links, const QString &siteHost) {
    switch (form) {
    case LinkForm::Direct:
        return links.Original;
    case LinkForm::Page:
        return links.imgurpage;
    case LinkForm::Html:
        return QStringLiteral("<a href=\"") + links.imgurpage + QStringLiteral("\"><img src=\"") +
               links.Original + QStringLiteral("\" title=\"Uploaded by ") + siteHost +
               QStringLiteral("\" alt=\"\" /></a>");
    case LinkForm::BBCode:
        return QStringLiteral("[IMG]") + links.Original + QStringLiteral("[/IMG]");
    case LinkForm::LinkedBBCode:
        return QStringLiteral("[URL=") + links.imgurpage + QStringLiteral("][IMG]") + links.Original +
               QStringLiteral("[/IMG][/URL]");
    }
    return {};
}
