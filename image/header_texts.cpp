/*
 * The one shared instance that set-up fills with the header's strings.
 */
#include "image/header_texts.h"

HeaderTexts headerTexts;
