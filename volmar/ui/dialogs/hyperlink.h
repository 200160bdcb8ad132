// A static text that behaves as a link: underlined, the hand cursor, its
// address as the tool tip, opened through the desktop on a click or Space.
// Colours: blue until opened once, purple after; teal while it has the focus;
// red while hovered when the hover option is on.
#pragma once

#include <QColor>
#include <QLabel>

namespace volmar::qt {

class HyperLink : public QLabel {
  Q_OBJECT
 public:
  enum Option : int {
    kUnderline = 0x01,
    kHoverColour = 0x02,
    kSizeToText = 0x04,
    kOpenOnPress = 0x08,
    kTakeFocus = 0x10,
    kDefaultCursor = 0x20,
    kIgnoreFocusColour = 0x40,
  };
  static constexpr int kDefaultOptions = kUnderline | kSizeToText | kTakeFocus;

  // A link showing `text`; an empty `url` takes the text.
  HyperLink(const QString& text, const QString& url, QWidget* parent = nullptr);

  void SetUrl(const QString& url);
  const QString& Url() const { return url_; }
  bool Visited() const { return visited_; }
  bool Hovered() const { return hover_; }
  int Options() const { return options_; }
  void SetOptions(int options);
  // The colour the text has now.
  QColor TextColour() const;
  // Opens the link; a failure beeps and explains. True when it opened.
  bool Open();

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void Restyle();

  QString url_;
  int options_ = kDefaultOptions;
  bool focusState_ = false;
  bool hover_ = false;
  bool visited_ = false;
};

}  // namespace volmar::qt
