#include "AppKit/NSImage.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <png.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "AppKitPrivate.h"
#include "Foundation/Bundle.h"
#include "Foundation/FileManager.h"
#include "QtBridge.h"

namespace {
QImage decodeForDrawing(const std::string& bytes);
}

struct NSImage::Impl {
  // The pixels. A resource image keeps its file's bytes and decodes them on the first use of
  // its pixels (the interface names many images while it is built that it draws later or never).
  const QImage& pixels() const {
    std::call_once(resolved, [this] {
      if (encoded) image = decodeForDrawing(*encoded);
      encoded.reset();
      decoded.store(true, std::memory_order_release);
    });
    return image;
  }
  QImage& pixelsToChange() {
    pixels();
    return image;
  }
  bool waitingToDecode() const { return headerPixelSize.isValid() && !decoded.load(std::memory_order_acquire); }

  mutable QImage image;
  mutable std::shared_ptr<const std::string> encoded;   // set once, before the image is shared
  mutable std::once_flag resolved;
  mutable std::atomic<bool> decoded{false};
  QSize headerPixelSize;   // the file header's, until the pixels are decoded
  NSSize size{};
  std::string name;
  std::unique_ptr<QPainter> focus;
};

namespace {
constexpr uint64_t kMaxImageFileBytes = uint64_t(1) << 30;

std::shared_ptr<NSImage> fromQImage(QImage image) {
  if (image.isNull()) return nullptr;
  auto result = std::make_shared<NSImage>(NSMakeSize(image.width(), image.height()));
  result->impl().image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  return result;
}

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

bool isPng(const void* bytes, size_t size) { return size >= 8 && std::memcmp(bytes, kPngSignature, 8) == 0; }

uint32_t bigEndian32(const unsigned char* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// A PNG's pixel size from its header chunk (which the format puts first); invalid when the
// header is not there or gives no pixels.
QSize pngHeaderSize(const unsigned char* bytes, size_t size) {
  if (!isPng(bytes, size) || size < 24 || bigEndian32(bytes + 8) != 13 || std::memcmp(bytes + 12, "IHDR", 4) != 0) return {};
  const uint32_t width = bigEndian32(bytes + 16), height = bigEndian32(bytes + 20);
  if (width == 0 || height == 0 || width > PNG_UINT_31_MAX || height > PNG_UINT_31_MAX) return {};   // so each fits an int
  return QSize(int(width), int(height));
}

// A PNG decoded by libpng itself: Qt's reader would first look through every image plugin it
// has (opening each plugin file) to see whether one of them claims the format. Null when the
// bytes do not decode.
QImage decodePng(const unsigned char* bytes, size_t size) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes, size)) return {};
  // Sixteen-bit samples are scaled to eight as they are, as Qt's reader does (libpng would
  // otherwise take them for linear light).
  png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  // Qt's 32-bit ARGB is B, G, R, A in memory on this byte order.
  png.format = PNG_FORMAT_BGRA;
  // The same limit as Qt's reader keeps: a small file must not make the pixels of a huge image.
  const qint64 limit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
  QImage image;
  if (limit <= 0 || qint64(png.width) * png.height * 4 <= limit) image = QImage(int(png.width), int(png.height), QImage::Format_ARGB32);
  const bool read = !image.isNull() &&
                    png_image_finish_read(&png, nullptr, image.bits(), png_int_32(image.bytesPerLine()), nullptr);
  png_image_free(&png);
  return read ? image : QImage();
}

// The format by the file's first bytes: BMP, which Qt reads itself, is read by name; letting Qt
// guess the format loads every image plugin it has (and their libraries) on first use.
QByteArray formatOf(QIODevice& device) {
  const QByteArray head = device.peek(2);
  if (head.startsWith("BM")) return "bmp";
  return {};
}

// use(reader) with Qt's reader over the bytes, the format named when formatOf knows it.
template <class Use>
auto withQtReader(const void* bytes, size_t size, Use use) -> decltype(use(std::declval<QImageReader&>())) {
  QByteArray data = QByteArray::fromRawData(static_cast<const char*>(bytes), qsizetype(size));
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  const QByteArray format = formatOf(buffer);
  QImageReader reader(&buffer, format);
  if (!format.isEmpty()) reader.setAutoDetectImageFormat(false);
  return use(reader);
}

QImage readImage(const void* bytes, size_t size) {
  if (isPng(bytes, size)) return decodePng(static_cast<const unsigned char*>(bytes), size);
  return withQtReader(bytes, size, [](QImageReader& reader) { return reader.read(); });
}

// The pixels of an image file's bytes, ready to draw; null when they do not decode.
QImage decodeForDrawing(const std::string& bytes) {
  const QImage image = readImage(bytes.data(), bytes.size());
  return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The size an image file's header gives, without decoding it; invalid when there is none.
QSize headerSize(const std::string& bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (isPng(data, bytes.size())) return pngHeaderSize(data, bytes.size());
  return withQtReader(data, bytes.size(), [](QImageReader& reader) { return reader.canRead() ? reader.size() : QSize(); });
}

QPainter::CompositionMode modeOf(NSCompositingOperation op) {
  switch (op) {
    case NSCompositingOperationClear: return QPainter::CompositionMode_Clear;
    case NSCompositingOperationCopy: return QPainter::CompositionMode_Source;
    default: return QPainter::CompositionMode_SourceOver;
  }
}

bool hasExtension(const std::string& name) {
  auto slash = name.find_last_of('/');
  auto dot = name.find_last_of('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash) && dot + 1 < name.size();
}
}  // namespace

NSImage::NSImage(NSSize size) : d_(std::make_unique<Impl>()) {
  d_->size = size;
  int w = std::max(0, static_cast<int>(size.width + 0.5)), h = std::max(0, static_cast<int>(size.height + 0.5));
  if (w > 0 && h > 0) {
    d_->image = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    d_->image.fill(Qt::transparent);
  }
}

NSImage::~NSImage() = default;

std::shared_ptr<NSImage> NSImage::imageNamed(const std::string& name) {
  if (name.empty()) return nullptr;
  static std::mutex mutex;
  static auto* cache = new std::map<std::string, std::shared_ptr<NSImage>>();
  std::lock_guard lock(mutex);
  auto it = cache->find(name);
  if (it != cache->end()) return it->second;
  NSBundle& bundle = NSBundle::mainBundle();
  std::string path = hasExtension(name) ? bundle.pathForResource(name, "") : "";
  for (const char* type : {"png", "tiff", "jpg"}) {
    if (!path.empty()) break;
    path = bundle.pathForResource(name, type);
  }
  if (path.empty()) return nullptr;
  // Only the header is read here; the pixels are decoded when they are first used.
  auto bytes = NSFileManager::contentsAtPath(path, kMaxImageFileBytes);
  if (!bytes) return nullptr;
  const QSize pixels = headerSize(*bytes);
  if (!pixels.isValid() || pixels.isEmpty()) return nullptr;
  auto image = std::make_shared<NSImage>(NSZeroSize);
  image->d_->size = NSMakeSize(pixels.width(), pixels.height());
  image->d_->headerPixelSize = pixels;
  image->d_->encoded = std::make_shared<const std::string>(std::move(*bytes));
  image->d_->name = name;
  (*cache)[name] = image;
  return image;
}

std::shared_ptr<NSImage> NSImage::imageWithContentsOfFile(const std::string& path) {
  // Read through the file layer, so that only a regular file within the image size limit is read.
  const auto bytes = NSFileManager::contentsAtPath(path, kMaxImageFileBytes);
  if (!bytes) return nullptr;
  return fromQImage(readImage(bytes->data(), bytes->size()));
}

std::shared_ptr<NSImage> NSImage::imageWithData(const std::vector<std::uint8_t>& bytes) {
  return fromQImage(readImage(bytes.data(), bytes.size()));
}

NSSize NSImage::size() const { return d_->size; }
void NSImage::setSize(NSSize size) { d_->size = size; }
NSSize NSImage::pixelSize() const {
  if (d_->waitingToDecode()) return NSMakeSize(d_->headerPixelSize.width(), d_->headerPixelSize.height());
  return NSMakeSize(d_->pixels().width(), d_->pixels().height());
}
// Until the pixels are decoded, a header that read well stands for them.
bool NSImage::isValid() const { return d_->waitingToDecode() || !d_->pixels().isNull(); }
std::string NSImage::name() const { return d_->name; }

void NSImage::drawInRect(NSRect rect, NSRect fromRect, NSCompositingOperation op, double fraction) const {
  QPainter* painter = qtbridge::currentPainter();
  if (!painter || !isValid()) return;
  painter->save();
  painter->setOpacity(std::clamp(fraction, 0.0, 1.0));
  painter->setCompositionMode(modeOf(op));
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->drawImage(qtbridge::contextRect(rect), d_->pixels(), qtbridge::imageSourceRect(*this, fromRect));
  painter->restore();
}

void NSImage::drawInRect(NSRect rect) const { drawInRect(rect, NSZeroRect, NSCompositingOperationSourceOver, 1); }

void NSImage::drawAtPoint(NSPoint point, NSRect fromRect, NSCompositingOperation op, double fraction) const {
  NSSize s = NSIsEmptyRect(fromRect) ? d_->size : fromRect.size;
  drawInRect({point, s}, fromRect, op, fraction);
}

void NSImage::lockFocus() {
  if (d_->focus || !isValid()) return;
  QImage& pixels = d_->pixelsToChange();
  d_->focus = std::make_unique<QPainter>(&pixels);
  if (d_->size.width > 0 && d_->size.height > 0)
    d_->focus->scale(pixels.width() / d_->size.width, pixels.height() / d_->size.height);
  appkit::pushDrawContext(d_->focus.get(), d_->size.height, false);
}

void NSImage::unlockFocus() {
  if (!d_->focus) return;
  appkit::popDrawContext();
  d_->focus->end();
  d_->focus.reset();
}

std::vector<std::uint8_t> NSImage::PNGRepresentation() const {
  if (!isValid()) return {};
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  d_->pixels().save(&buffer, "PNG");
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

bool NSImage::writePNGToFile(const std::string& path) const {
  return isValid() && d_->pixels().save(appkit::qs(path), "PNG");
}

std::shared_ptr<NSImage> NSImage::copy() const {
  auto c = std::make_shared<NSImage>(NSZeroSize);
  c->d_->image = d_->pixels().copy();
  c->d_->size = d_->size;
  c->d_->name = d_->name;
  return c;
}

std::shared_ptr<NSImage> NSImage::imageFromRect(NSRect rect) const {
  if (!isValid() || NSIsEmptyRect(rect)) return nullptr;
  QRect src = qtbridge::imageSourceRect(*this, rect).toAlignedRect().intersected(d_->pixels().rect());
  if (src.isEmpty()) return nullptr;
  auto c = fromQImage(d_->pixels().copy(src));
  if (c) c->d_->size = rect.size;
  return c;
}

namespace qtbridge {
QImage qtImage(const NSImage& image) { return image.impl().pixels(); }

std::shared_ptr<NSImage> imageFromQt(const QImage& image) { return fromQImage(image); }

QRectF imageSourceRect(const NSImage& image, NSRect r) {
  const QImage& q = image.impl().pixels();
  NSSize size = image.size();
  if (NSIsEmptyRect(r) || size.width <= 0 || size.height <= 0) return QRectF(q.rect());
  double sx = q.width() / size.width, sy = q.height() / size.height;
  return QRectF(r.origin.x * sx, (size.height - r.origin.y - r.size.height) * sy, r.size.width * sx, r.size.height * sy);
}
}  // namespace qtbridge
