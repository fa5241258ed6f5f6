#!/usr/bin/env bash
# Makes the test machine for the kernel's USB MIDI stack in OUT: Debian's own kernel, unpacked
# from its package (not installed), and a busybox initramfs with the modules the tests load and
# tests/kernel/init. Kept between runs; made again when the kernel package or the init changes.
#   make_image.sh OUT
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=$1
mkdir -p "$out"
out=$(cd "$out" && pwd)

# The modules the tests load, in order; modprobe brings what each depends on.
modules=(virtio_pci 9pnet_virtio 9p overlay configfs dummy_hcd libcomposite usb_f_midi snd_seq
         snd_seq_midi snd_usb_audio)

package=$(apt-cache depends linux-image-amd64 | sed -n 's/^ *Depends: \(linux-image-[^ ]*\)$/\1/p' |
  head -1)
[ -n "$package" ] || { echo "make_image.sh: no kernel package is known to apt"; exit 1; }
release=${package#linux-image-}
stamp="$package $(sha256sum "$here/init" | cut -c1-16) ${modules[*]}"
if [ -f "$out/initrd.gz" ] && [ "$(cat "$out/stamp" 2>/dev/null)" = "$stamp" ]; then exit 0; fi

rm -rf "$out/deb" "$out/kernel" "$out/initrd" "$out/initrd.gz" "$out/stamp"
mkdir -p "$out/deb"
(cd "$out/deb" && apt-get download -q "$package" >/dev/null 2>&1) ||
  { echo "make_image.sh: could not download $package"; exit 1; }
dpkg -x "$out"/deb/*.deb "$out/kernel"
depmod -b "$out/kernel" "$release"

ir="$out/initrd"
mkdir -p "$ir"/{bin,dev,proc,sys,host,job,layer,root,lib/modules/"$release"}
cp /bin/busybox "$ir/bin/busybox"
cp "$here/init" "$ir/init"
printf '%s\n' "${modules[@]}" >"$ir/modules.txt"
for module in "${modules[@]}"; do
  modprobe -d "$out/kernel" -S "$release" --show-depends "$module" | awk '$1 == "insmod" {print $2}'
done | sort -u | while read -r file; do
  inside="$ir/lib/modules/$release/${file#"$out/kernel/lib/modules/$release/"}"
  mkdir -p "$(dirname "$inside")"
  cp "$file" "$inside"
done
cp "$out/kernel/lib/modules/$release"/modules.{order,builtin,builtin.modinfo} \
  "$ir/lib/modules/$release/"
depmod -b "$ir" "$release"
(cd "$ir" && find . | cpio -o -H newc --quiet | gzip -1 >"$out/initrd.gz")
cp "$out/kernel/boot/vmlinuz-$release" "$out/vmlinuz"
rm -rf "$out/deb" "$out/kernel"
echo "$stamp" >"$out/stamp"
