/*
 * Builds the product library client from the container's storage, device and photo services, with
 * the default client and timeouts.
 */
#include "library/library_providers.h"

#include "data/product_images.h"
#include "library/library_service.h"
#include "providers/core_providers.h"

// The service keeps references to these three objects, so they must live as long as it does.
const Provider<LibraryService> libraryServiceProvider{"libraryService", [](ProviderContainer& c) {
                                                          return std::make_shared<LibraryService>(
                                                              c.read(storageServiceProvider),
                                                              c.read(deviceServiceProvider),
                                                              c.read(productImagesProvider));
                                                      }};
