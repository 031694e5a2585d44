#include "ImgurTypes.h"

ImgurImageData &LastImage() {
    static ImgurImageData image;
    return image;
}
