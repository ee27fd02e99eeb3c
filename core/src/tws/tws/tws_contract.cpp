/*
 * Fills a TwsContract with the given symbol and fixed STK, SMART and USD fields, leaving every
 * other field at its default.
 */
#include "tws/tws_contract.hpp"

namespace qorvane::tws {

TwsContract us_stock(std::string symbol) {
  TwsContract c;
  c.symbol = std::move(symbol);
  c.sec_type = "STK";
  c.exchange = "SMART";
  c.currency = "USD";
  return c;
}

}  // namespace qorvane::tws
