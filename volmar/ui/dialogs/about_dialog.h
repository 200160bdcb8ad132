// The About box (132): product, version, the publisher's lines and three links
// (the publisher's site, the support address, the product page).
#pragma once

#include "volmar/ui/dialogs/translated_dialog.h"

namespace volmar::qt {

class HyperLink;

class AboutDialog : public TranslatedDialog {
  Q_OBJECT
 public:
  explicit AboutDialog(QWidget* parent);
  HyperLink* WebLink() const { return web_; }
  HyperLink* MailLink() const { return mail_; }
  HyperLink* ProductLink() const { return product_; }

 private:
  HyperLink* web_;
  HyperLink* mail_;
  HyperLink* product_;
};

}  // namespace volmar::qt
