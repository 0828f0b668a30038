#include "AppKit/NSImage.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <map>
#include <mutex>

#include "AppKitPrivate.h"
#include "Foundation/Bundle.h"
#include "Foundation/FileManager.h"
#include "QtBridge.h"

struct NSImage::Impl {
  QImage image;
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

// Reads an image from a device. PNG and BMP, which Qt reads itself, are read by name: letting
// Qt guess the format loads every image plugin it has (and their libraries) on first use.
QImage readImage(QIODevice& device) {
  const QByteArray head = device.peek(8);
  QByteArray format;
  if (head.startsWith("\x89PNG\r\n\x1a\n")) format = "png";
  else if (head.startsWith("BM")) format = "bmp";
  QImageReader reader(&device, format);
  if (!format.isEmpty()) reader.setAutoDetectImageFormat(false);
  return reader.read();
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
  auto image = imageWithContentsOfFile(path);
  if (!image) return nullptr;
  image->d_->name = name;
  (*cache)[name] = image;
  return image;
}

std::shared_ptr<NSImage> NSImage::imageWithContentsOfFile(const std::string& path) {
  // Read through the file layer, so that only a regular file within the image size limit is read.
  const auto bytes = NSFileManager::contentsAtPath(path, kMaxImageFileBytes);
  if (!bytes) return nullptr;
  QByteArray data = QByteArray::fromRawData(bytes->data(), qsizetype(bytes->size()));
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly)) return nullptr;
  return fromQImage(readImage(buffer));
}

std::shared_ptr<NSImage> NSImage::imageWithData(const std::vector<std::uint8_t>& bytes) {
  QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly)) return nullptr;
  return fromQImage(readImage(buffer));
}

NSSize NSImage::size() const { return d_->size; }
void NSImage::setSize(NSSize size) { d_->size = size; }
NSSize NSImage::pixelSize() const { return NSMakeSize(d_->image.width(), d_->image.height()); }
bool NSImage::isValid() const { return !d_->image.isNull(); }
std::string NSImage::name() const { return d_->name; }

void NSImage::drawInRect(NSRect rect, NSRect fromRect, NSCompositingOperation op, double fraction) const {
  QPainter* painter = qtbridge::currentPainter();
  if (!painter || !isValid()) return;
  painter->save();
  painter->setOpacity(std::clamp(fraction, 0.0, 1.0));
  painter->setCompositionMode(modeOf(op));
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->drawImage(qtbridge::contextRect(rect), d_->image, qtbridge::imageSourceRect(*this, fromRect));
  painter->restore();
}

void NSImage::drawInRect(NSRect rect) const { drawInRect(rect, NSZeroRect, NSCompositingOperationSourceOver, 1); }

void NSImage::drawAtPoint(NSPoint point, NSRect fromRect, NSCompositingOperation op, double fraction) const {
  NSSize s = NSIsEmptyRect(fromRect) ? d_->size : fromRect.size;
  drawInRect({point, s}, fromRect, op, fraction);
}

void NSImage::lockFocus() {
  if (d_->focus || !isValid()) return;
  d_->focus = std::make_unique<QPainter>(&d_->image);
  if (d_->size.width > 0 && d_->size.height > 0)
    d_->focus->scale(d_->image.width() / d_->size.width, d_->image.height() / d_->size.height);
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
  d_->image.save(&buffer, "PNG");
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

bool NSImage::writePNGToFile(const std::string& path) const {
  return isValid() && d_->image.save(appkit::qs(path), "PNG");
}

std::shared_ptr<NSImage> NSImage::copy() const {
  auto c = std::make_shared<NSImage>(NSZeroSize);
  c->d_->image = d_->image.copy();
  c->d_->size = d_->size;
  c->d_->name = d_->name;
  return c;
}

std::shared_ptr<NSImage> NSImage::imageFromRect(NSRect rect) const {
  if (!isValid() || NSIsEmptyRect(rect)) return nullptr;
  QRect src = qtbridge::imageSourceRect(*this, rect).toAlignedRect().intersected(d_->image.rect());
  if (src.isEmpty()) return nullptr;
  auto c = fromQImage(d_->image.copy(src));
  if (c) c->d_->size = rect.size;
  return c;
}

namespace qtbridge {
QImage qtImage(const NSImage& image) { return image.impl().image; }

std::shared_ptr<NSImage> imageFromQt(const QImage& image) { return fromQImage(image); }

QRectF imageSourceRect(const NSImage& image, NSRect r) {
  const QImage& q = image.impl().image;
  NSSize size = image.size();
  if (NSIsEmptyRect(r) || size.width <= 0 || size.height <= 0) return QRectF(q.rect());
  double sx = q.width() / size.width, sy = q.height() / size.height;
  return QRectF(r.origin.x * sx, (size.height - r.origin.y - r.size.height) * sy, r.size.width * sx, r.size.height * sy);
}
}  // namespace qtbridge
