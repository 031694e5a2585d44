#include "service/ImageInfo.h"

#include "text/WebLink.h"

void dropUnsafeLinks(ImageLinks &links) {
    for (QString *link :
         {&links.direct, &links.page, &links.deletePage, &links.smallSquare, &links.largeThumbnail}) {
        if (!isWebLink(*link))
            link->clear();
    }
}
