// Filled by the card data unit.
