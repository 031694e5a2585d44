#include "ImageInfo.h"

ImageInfo &lastImage() {
    static ImageInfo image;
    return image;
}
