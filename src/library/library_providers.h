#pragma once

#include "providers/provider_container.h"

class LibraryService;
class ProductImages;

// The shop's product photos, in the folder "product_images" of its data folder.
extern const Provider<ProductImages> productImagesProvider;
// The product library client, at the build's service address.
extern const Provider<LibraryService> libraryServiceProvider;
