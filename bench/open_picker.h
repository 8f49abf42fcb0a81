#pragma once

#include "bench_events.h"
#include "providers/provider_container.h"
#include "ui/components/z_field.h"
#include "widgets/product_picker_sheet.h"

#include <QImage>
#include <QListView>
#include <benchmark/benchmark.h>

#include <memory>

// An open product sheet's list, kept between repetitions as a sheet is.
struct OpenPicker {
    std::unique_ptr<ProductPickerList> list;
    QImage image;
    OpenPicker(ProviderContainer& container, const ProductPickerOptions& options, QSize size)
        : image(size, QImage::Format_ARGB32_Premultiplied) {
        list = std::make_unique<ProductPickerList>(container, options);
        list->resize(size);
        list->show();
        spinUntil([this] { return !list->shownQuery().isNull(); });
    }
    // Sets the text as a keystroke does and waits for its rows, painted.
    void type(const QString& text) {
        list->searchField()->setText(text);
        emit list->searchField()->changed(text);
        spinUntil([&] { return list->shownQuery() == text; });
        list->listView()->viewport()->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
};
