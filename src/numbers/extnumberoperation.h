// Extreme numbers as the rest of the program reaches them: the digit
// primitives of the digit floor (DigitPrimitives, digits/digitprimitives.h)
// and the conversions between extreme numbers and script values, which
// belong here, above the digits, beside the values they read and make.
#pragma once

#include <string>

#include "digits/digitprimitives.h"

class IntFraction;
class XNumber;
class XVariable;
class XVariableItem;

class ExtNumberOperation : public DigitPrimitives {
public:
    // In place, by the value's kind.
    static void NegateXNumber(XNumber& v);
    // A new number of the fraction's whole part in the default digit type,
    // with the fraction's sign and its numerator and denominator as texts.
    static ExtremNumber* FromIntFraction(const IntFraction& f);
    // New script number: an extreme number (default digit type) for a text of
    // 10 or more characters or one with an exponent letter, else a double
    // when it has a point, else a 32-bit int.
    static XNumber* TextToXNumber(const char* text);
    // A number value's double, a string value's text read as a double; any
    // other kind 0.0 with run error 8.
    static double VariableToDouble(const XVariable& v);
    // A new extreme number of a number value (default digit type) or of a
    // string value's text; any other kind no number and run error 8.
    static ExtremNumber* VariableToNumber(const XVariable& v);
    // What the interpreter shows for an item: a formula item, or a value
    // holding a formula object, gives the formula's text; a value holding a
    // number gives the number's displayed value (XNumber::GetValue). Both
    // return true with *text set. Any other item or value (texts, pairs,
    // matrices, other objects, a value without a number) is handed back as it
    // stands: false, and *text is left alone for the caller to render.
    static bool VariableItemToText(const XVariableItem& item, std::string* text);
    // The value converted by its type and assigned to target (integers by
    // their exact value, doubles, extreme numbers); a fraction leaves
    // target as it was.
    static void AssignValue(ExtremNumber& target, const XNumber& value);
};
