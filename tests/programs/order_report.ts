// Builds a small order report the way a generated script would.
type Line = { sku: string; qty: number; price: number; tags?: string[] };

class Money {
  static currency = "EUR";
  constructor(private readonly cents: number) {}
  format(): string {
    const whole = Math.floor(this.cents / 100);
    const rest = this.cents % 100;
    return `${whole}.${rest < 10 ? "0" + rest : rest} ${Money.currency}`;
  }
}

class Order {
  lines: Line[] = [];
  status = "open";
  discountRate = 0;
  constructor(public id: string, public customer: { name: string; tier?: string }) {}

  totalCents(): number {
    const gross = this.lines.reduce((sum, { qty, price }) => sum + qty * price, 0);
    return Math.round(gross * (1 - this.discountRate));
  }
}

function lineLabel({ sku, qty = 1, tags = [] }: Line): string {
  const [firstTag = "plain", ...otherTags] = tags;
  return `${sku} x${qty} [${firstTag}${otherTags.length > 0 ? " +" + otherTags.length : ""}]`;
}

function tierDiscount(tier: string | undefined): number {
  const rates: Record<string, number> = { gold: 0.1, silver: 0.05 };
  return rates[tier ?? "none"] ?? 0;
}

const rawOrders = [
  { id: "A-1", customer: { name: "Ada", tier: "gold" }, lines: [{ sku: "pen", qty: 3, price: 150, tags: ["office", "blue", "gel"] }, { sku: "pad", qty: 2, price: 425 }] },
  { id: "B-7", customer: { name: "Bo" }, lines: [{ sku: "mug", qty: 1, price: 899, tags: ["kitchen"] }] },
  { id: "C-3", customer: { name: "Cy", tier: "silver" }, lines: [] },
];

const orders: Order[] = rawOrders.map(({ id, customer, lines }) => {
  const order = new Order(id, customer);
  order.lines = lines;
  order.discountRate = tierDiscount(customer.tier);
  order.status = lines.length === 0 ? "empty" : "ready";
  return order;
});

const byStatus = orders.reduce((acc, o) => ({ ...acc, [o.status]: [...(acc[o.status] ?? []), o.id] }), {} as Record<string, string[]>);

for (const { id, customer: { name, ...restOfCustomer }, status, lines } of orders) {
  console.log(`${id} for ${name} (${status}) ${JSON.stringify(restOfCustomer)}`);
  lines.map(lineLabel).forEach((label, i) => console.log(`  ${i + 1}. ${label}`));
}
const totals = orders.map((o) => ({ [o.id]: new Money(o.totalCents()).format() }));
console.log(JSON.stringify(totals));
console.log(JSON.stringify(byStatus));
const [best, ...others] = [...orders].sort((a, b) => b.totalCents() - a.totalCents());
console.log(`best: ${best.id}, others: ${others.map(({ id }) => id).join(",")}`);
